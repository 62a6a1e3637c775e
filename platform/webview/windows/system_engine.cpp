#include "platform/webview/engine.h"

namespace webview {

// The Windows build has no web view yet: its windows are plain windows without pages.
std::unique_ptr<Engine> make_system_engine() { return std::make_unique<HeadlessEngine>(); }

}  // namespace webview
