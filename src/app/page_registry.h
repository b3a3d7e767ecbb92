#pragma once

#include <string_view>
#include <vector>

namespace kestro {

// The bar of buttons a page brings for the main window's buttons host.
enum class TPageButtons { None, Standard, Calibration, Diagnostics, Recorder, OBD };

// Everything the program says about one page, in one place: the main window takes its tab, the
// controller the commands that show it and those that come with it, the program the bar.
struct TPageRecord {
    const char* Component;  // the main window's tab; null for a page without one yet
    const char* PageName;
    const char* Top;  // top-level tab caption (translated when shown)
    const char* Sub;  // sub-tab caption, null for a top-level leaf
    int ViewIndex;    // -1 without a tab
    // The commands that show the page; the first is the one checked while it shows.
    std::vector<const char*> Opens;
    // The page's own commands: hidden, with the openers, until the page exists.
    std::vector<const char*> Actions;
    TPageButtons Buttons;
};

// Every page the program knows, those with a tab first and in tab order.
const std::vector<TPageRecord>& PageRecords();
// The record of the page of that name; null for an unknown one.
const TPageRecord* FindPageRecord(std::string_view PageName);

}  // namespace kestro
