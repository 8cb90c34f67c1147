/*
 * Builds a control tree from layout XML. BuildLayout parses it with tinyxml2, hands the Window
 * element's size, mininfo, bktrans and Font children to the paint manager, and builds the first
 * other child through BuildElement. BuildElement creates each control by element name, gives it
 * the manager, copies every XML attribute as wide strings, and recurses only into containers. An
 * unknown element name yields null, and its whole subtree is dropped.
 */
#include "uikit/layout_builder.h"

#include <tinyxml2.h>

#include <cstring>

#include "framework/text/text_conversion.h"
#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/label.h"
#include "uikit/paint_manager.h"
#include "uikit/progress.h"
#include "uikit/ui_attributes.h"

namespace uikit {

namespace {

// A missing attribute becomes an empty string, never null.
std::wstring Attribute(const tinyxml2::XMLElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? Utils::Utf8ToWide(value) : std::wstring();
}

std::unique_ptr<CControlUI> BuildElement(const tinyxml2::XMLElement* element, CPaintManagerUI* manager) {
  std::unique_ptr<CControlUI> control = CreateControl(element->Name());
  if (!control) return nullptr;
  control->SetManager(manager, nullptr);
  for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    control->SetAttribute(Utils::Utf8ToWide(a->Name()), Utils::Utf8ToWide(a->Value()));
  }
  // Children of a non-container are ignored; a child that fails to build is skipped while its
  // siblings still build.
  if (auto* container = dynamic_cast<CContainerUI*>(control.get())) {
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
      if (std::unique_ptr<CControlUI> built = BuildElement(child, manager)) container->Add(std::move(built));
    }
  }
  return control;
}

}  // namespace

// Names match exactly and by case, so "button" gives null.
std::unique_ptr<CControlUI> CreateControl(const std::string& element) {
  if (element == "VerticalLayout") return std::unique_ptr<CControlUI>(new CVerticalLayoutUI);
  if (element == "HorizontalLayout") return std::unique_ptr<CControlUI>(new CHorizontalLayoutUI);
  if (element == "Container") return std::unique_ptr<CControlUI>(new CContainerUI);
  if (element == "Button") return std::unique_ptr<CControlUI>(new CButtonUI);
  if (element == "Option") return std::unique_ptr<CControlUI>(new COptionUI);
  if (element == "Edit") return std::unique_ptr<CControlUI>(new CEditUI);
  if (element == "Text") return std::unique_ptr<CControlUI>(new CTextUI);
  if (element == "Label") return std::unique_ptr<CControlUI>(new CLabelUI);
  if (element == "Progress") return std::unique_ptr<CControlUI>(new CProgressUI);
  if (element == "Control") return std::unique_ptr<CControlUI>(new CControlUI);
  return nullptr;
}

std::unique_ptr<CControlUI> BuildLayout(const std::string& xml, CPaintManagerUI* manager) {
  tinyxml2::XMLDocument document;
  // Malformed XML returns null before the manager is changed.
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return nullptr;
  const tinyxml2::XMLElement* window = document.FirstChildElement("Window");
  if (!window) return nullptr;
  if (const char* size = window->Attribute("size")) manager->SetInitSize(ParseSize(Utils::Utf8ToWide(size)));
  if (const char* min = window->Attribute("mininfo")) manager->SetMinInfo(ParseSize(Utils::Utf8ToWide(min)));
  // An absent bktrans resets the window to non-layered.
  manager->SetLayered(window->BoolAttribute("bktrans", false));
  std::unique_ptr<CControlUI> root;
  // Only the first non-Font child becomes the root; Font elements may come before or after it, and
  // any later controls are ignored.
  for (const tinyxml2::XMLElement* child = window->FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (std::strcmp(child->Name(), "Font") == 0) {
      // A Font without an id replaces font 0; size defaults to 12 and weight to 0.
      manager->AddFont(child->IntAttribute("id", 0), Attribute(child, "name"), Attribute(child, "prefernames"),
                       child->IntAttribute("size", 12), child->IntAttribute("weight", 0));
    } else if (!root) {
      root = BuildElement(child, manager);
    }
  }
  return root;
}

}  // namespace uikit
