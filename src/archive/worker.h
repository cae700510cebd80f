// The extraction worker: every entry of the archive, in order.
#pragma once

struct SfxApp;

// Extracts every entry from app.archiveFile (standing on the first header)
// into the current directory. Tells app.host each entry's name, keeps the
// progress counters, stops at the first failed entry (setting errorFlag), and
// ends with host->ReportEnd(aborted), where aborted is taken from the abort
// flag at that moment.
void RunExtraction(SfxApp& app);
