#pragma once

#include <memory>
#include <string>

#include "uikit/control.h"

namespace uikit {

class CPaintManagerUI;

// Turns a layout file (UTF-8 XML: a Window element with Font elements and one root
// control) into controls; the window's size, minimum size, transparency and fonts go
// to the paint manager. Null when the XML cannot be parsed or holds no control.
std::unique_ptr<CControlUI> BuildLayout(const std::string& xml, CPaintManagerUI* manager);

// A control of an element name ("Button", "VerticalLayout", ...); null for others.
std::unique_ptr<CControlUI> CreateControl(const std::string& element);

}  // namespace uikit
