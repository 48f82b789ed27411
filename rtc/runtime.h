// Start-up of the WebRTC stack.
#pragma once

#include <string>
#include <vector>

namespace nevlor::rtc {

// Initialises GStreamer, checks that the elements the layer uses are installed, and starts
// creating the connection certificate in the background so that the first offer does not wait for
// it. Call it once from the UI thread after the QCoreApplication exists; later calls do nothing.
// Returns false when the WebRTC stack is not usable.
bool registerPlugin();

// Elements the layer needs that are not installed (empty when all are there). Needs only
// GStreamer initialised; the hosts link it alone (nevlor_rtc_elements) to name what is missing at start.
std::vector<std::string> missingElements();

} // namespace nevlor::rtc
