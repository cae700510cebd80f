// The routine table of each method family, one per decoder file. A family
// whose decoder is not there yet is null: its entries answer "not available".
#pragma once

struct MethodRoutines;

// -lh4- to -lh7- (lh_static.cpp).
extern const MethodRoutines kStaticHuffmanMethod;
static const MethodRoutines* const kStaticHuffmanRoutines = &kStaticHuffmanMethod;
// -lh3- (lh3.cpp).
extern const MethodRoutines kLh3Method;
static const MethodRoutines* const kLh3Routines = &kLh3Method;
// -lh1- and -lh2- (lh_adaptive.cpp).
extern const MethodRoutines kLh1Method;
extern const MethodRoutines kLh2Method;
static const MethodRoutines* const kLh1Routines = &kLh1Method;
static const MethodRoutines* const kLh2Routines = &kLh2Method;
// -lzs- and -lz5- (lzss.cpp).
extern const MethodRoutines kLzsMethod;
extern const MethodRoutines kLz5Method;
static const MethodRoutines* const kLzsRoutines = &kLzsMethod;
static const MethodRoutines* const kLz5Routines = &kLz5Method;
