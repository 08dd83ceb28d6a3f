#pragma once
// What the stand-in saw, for the tests: a JSON-lines report (WEBVIEW2_STANDIN_REPORT) of the
// bounds, visibility, settings and answers it was given, every breach of WebView2's rules by the
// caller, and at the end every stand-in object the caller still held.

#include <windows.h>

#include <string>

#include "json.hpp"

namespace standin {

// Appends one record; any thread. Without WEBVIEW2_STANDIN_REPORT nothing is written.
void report(const Json& record);

// A rule of WebView2's that the caller broke: reported, and the call fails as WebView2's would.
HRESULT violation(const std::string& what, HRESULT result);

// The stand-in's COM objects, counted so that the end report can list what is still held.
void object_born(const void* object, const char* name);
void object_freed(const void* object);
// Writes the end record with every object still alive; once, when the process ends.
void report_end();

}  // namespace standin
