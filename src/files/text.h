#pragma once
// A text that may be unset (a null pointer) reads as "(null)" wherever it
// enters a path or a message, as the C library's "%s" prints it.
inline const char* shown(const char* text) { return text != nullptr ? text : "(null)"; }
