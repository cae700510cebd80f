// The routine table of each method family, one per decoder file. A family
// whose decoder is not there yet is null: its entries answer "not available".
#pragma once

struct MethodRoutines;

// -lh4- to -lh7- (lh_static.cpp).
static const MethodRoutines* const kStaticHuffmanRoutines = nullptr;
// -lh3- (lh3.cpp).
static const MethodRoutines* const kLh3Routines = nullptr;
// -lh1- and -lh2- (lh_adaptive.cpp).
static const MethodRoutines* const kLh1Routines = nullptr;
static const MethodRoutines* const kLh2Routines = nullptr;
// -lzs- and -lz5- (lzss.cpp).
static const MethodRoutines* const kLzsRoutines = nullptr;
static const MethodRoutines* const kLz5Routines = nullptr;
