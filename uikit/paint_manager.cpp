/*
 * Runs one window of the kit: it owns the control tree, lays it out to the client rectangle,
 * paints it through GDI+ into an offscreen bitmap, copies that into a DIB section and blits it or
 * pushes it with UpdateLayeredWindow. Fonts, wrapped texts and decoded images are cached per
 * manager, dropped on a scale change and rebuilt lazily on next use. Invalidate marks the layout
 * dirty and posts one private repaint message; MessageHandler paints on that message and on
 * WM_PAINT, and routes mouse and character input to the hover, pressed and focused controls. The
 * process-wide DPI, scale, module handle and DLL loader live in file statics.
 */
#include "uikit/paint_manager.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "framework/log/log.h"
#include "framework/system/dll_search.h"
#include "uikit/image_decoder.h"
#include "uikit/label.h"
#include "uikit/resource_source.h"
#include "uikit/ui_attributes.h"

namespace uikit {

namespace {

// Process-wide fallbacks read by ApplyConfiguredScale; 0 means unset.
int g_process_dpi = 0;
int g_process_scale = 0;
HINSTANCE g_instance = nullptr;

// Used only to find shcore.dll in SetDPIAwareness; SetSystemDllLoader restores this default when
// given null.
CPaintManagerUI::SystemDllLoader g_system_dll_loader = Utils::LoadSystem32Dll;

// A function-local static starts GDI+ once per process, on the first manager constructed; nothing
// here shuts it down.
void EnsureGdiplus() {
  static ULONG_PTR token = [] {
    ULONG_PTR t = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&t, &input, nullptr);
    return t;
  }();
  (void)token;
}

// Registered once; the same name gives the same id across the process, so MessageHandler
// recognises the posted repaints.
UINT RepaintMessage() {
  static const UINT message = RegisterWindowMessageW(L"UikitRepaintMsg");
  return message;
}

// Sets the flag passed through LPARAM and returns 0 to stop the enumeration at the first match.
int CALLBACK OnFontFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool IsFontInstalled(const std::wstring& face) {
  // An empty name, or one too long for LOGFONTW's face field with its terminator, counts as not
  // installed.
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &lf, OnFontFamily, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

HFONT MakeFont(const std::wstring& face, int height, int weight) {
  // A negative height asks GDI for character height rather than cell height; a weight of 0 or less
  // becomes normal.
  return CreateFontW(-height, 0, 0, 0, weight > 0 ? weight : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     face.c_str());
}

// Codes 0, 1 and 2 map to near, centre and far; any other value counts as far. Clipping is always
// off.
Gdiplus::StringFormat* MakeFormat(const TextStyle& style, Gdiplus::StringFormat* format) {
  format->SetAlignment(style.align == 0   ? Gdiplus::StringAlignmentNear
                       : style.align == 1 ? Gdiplus::StringAlignmentCenter
                                          : Gdiplus::StringAlignmentFar);
  format->SetLineAlignment(style.valign == 0   ? Gdiplus::StringAlignmentNear
                           : style.valign == 1 ? Gdiplus::StringAlignmentCenter
                                               : Gdiplus::StringAlignmentFar);
  INT flags = Gdiplus::StringFormatFlagsNoClip;
  if (!style.wrap) flags |= Gdiplus::StringFormatFlagsNoWrap;
  format->SetFormatFlags(flags);
  format->SetTrimming(style.ellipsis ? Gdiplus::StringTrimmingEllipsisCharacter : Gdiplus::StringTrimmingNone);
  return format;
}

// Lines measured and drawn from a point: the point is their top left corner.
const TextStyle kFromPoint = {0, 0, false, false};

// Chinese, Japanese and Korean texts may break between any two of their characters.
bool IsWideScript(wchar_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

// Marks that never begin a line.
bool IsClosingMark(wchar_t c) {
  static const wchar_t kMarks[] = L"\u3001\u3002\uFF0C\uFF0E\uFF01\uFF1F\uFF1A\uFF1B\uFF09\u300D\u300F\u3011"
                                  L"\u3009\u300B\u30FC\u3005\u3083\u3085\u3087\u3063\u30E3\u30E5\u30E7\u30C3"
                                  L",.!?:;)]}";
  return c != 0 && std::wcschr(kMarks, c) != nullptr;
}

// A line may end before position i (0 < i < size).
bool CanBreakBefore(const std::wstring& text, size_t i) {
  // A break never lands before a space or a closing mark; otherwise it is allowed after a space or
  // next to a wide-script character. E.g. in "ab cd" a break is allowed before 'c' (i=3) but not
  // before the space (i=2).
  const wchar_t before = text[i - 1];
  const wchar_t here = text[i];
  if (here == L' ' || IsClosingMark(here)) return false;
  return before == L' ' || IsWideScript(before) || IsWideScript(here);
}

std::wstring TrimRight(std::wstring text) {
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() { EnsureGdiplus(); }

// Teardown order: the control tree first, then fonts and images, then the memory DC with its
// original bitmap selected back, so the DIB section is no longer selected when it is deleted last.
CPaintManagerUI::~CPaintManagerUI() {
  root_.reset();
  ReleaseFonts();
  images_.clear();
  if (memory_dc_) {
    SelectObject(memory_dc_, old_bitmap_);
    DeleteDC(memory_dc_);
  }
  if (buffer_) DeleteObject(buffer_);
}

void CPaintManagerUI::Init(HWND hwnd) { hwnd_ = hwnd; }

// Hover, pressed and focus pointed into the old tree, so they are cleared along with the swap.
void CPaintManagerUI::AttachRoot(std::unique_ptr<CControlUI> root) {
  root_ = std::move(root);
  hover_ = pressed_ = focus_ = nullptr;
  if (root_) root_->SetManager(this, nullptr);
  Invalidate();
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
  return root_ && !name.empty() ? root_->FindControlByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT point) const {
  if (!root_) return nullptr;
  // Input that arrives before the repaint of a change meets the new layout.
  if (layout_dirty_ && hwnd_) {
    RECT client;
    GetClientRect(hwnd_, &client);
    root_->SetPos(client);
    // layout_dirty_ is mutable so this const lookup can lay out.
    layout_dirty_ = false;
  }
  return root_->FindControlAt(point);
}

void CPaintManagerUI::AddFont(int id, const std::wstring& face, const std::wstring& prefer_faces, int size,
                              int weight) {
  // operator[] creates a missing entry; an existing id loses its HFONT and GDI+ font, and both are
  // rebuilt lazily from the new description.
  FontData& font = fonts_[id];
  if (font.hfont) DeleteObject(font.hfont);
  font = FontData();
  font.face = face;
  font.prefer = prefer_faces;
  font.size = size;
  font.weight = weight;
}

CPaintManagerUI::FontData* CPaintManagerUI::GetFontData(int id) {
  auto it = fonts_.find(id);
  // An unknown id falls back to the lowest registered id; with no fonts at all, a default font 0
  // of size 12 is registered.
  if (it == fonts_.end()) it = fonts_.begin();
  if (it == fonts_.end()) {
    AddFont(0, L"Microsoft YaHei", L"", 12, 0);
    it = fonts_.begin();
  }
  // Objects are made on first use, so fonts released by a scale change come back at the new scale.
  if (!it->second.hfont) CreateFontObjects(&it->second);
  return &it->second;
}

void CPaintManagerUI::CreateFontObjects(FontData* font) {
  std::wstring face = font->face;
  size_t start = 0;
  // Comma-separated preferred faces are tried in order, and the first installed one wins; with
  // none installed the declared face stays. E.g. "A,B" with only B installed gives B. Names are
  // not trimmed of spaces.
  while (start < font->prefer.size()) {
    size_t comma = font->prefer.find(L',', start);
    if (comma == std::wstring::npos) comma = font->prefer.size();
    const std::wstring name = font->prefer.substr(start, comma - start);
    if (IsFontInstalled(name)) {
      face = name;
      break;
    }
    start = comma + 1;
  }
  // Size is in layout units; e.g. size 12 at scale 150 gives an 18 px character height.
  const int height = Scale(font->size);
  font->hfont = MakeFont(face, height, font->weight);
  // GDI+ finds a family only by a face that is really installed; a substituted name
  // (through the system's font replacements) is asked for under the face GDI chose.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font->hfont);
  wchar_t real_face[LF_FACESIZE] = {};
  if (GetTextFaceW(dc, LF_FACESIZE, real_face) > 0 && face != real_face) {
    SelectObject(dc, old);
    DeleteObject(font->hfont);
    face = real_face;
    font->hfont = MakeFont(face, height, font->weight);
    SelectObject(dc, font->hfont);
  }
  // used_face reports the substituted face when GDI chose another.
  font->used_face = face;
  // The family really drawn: a replaced face keeps its asked-for name in GDI.
  std::wstring family = face;
  const UINT metrics_size = GetOutlineTextMetricsW(dc, 0, nullptr);
  // The first call returns the size needed; only a larger buffer holds the name strings, whose
  // members are byte offsets from the buffer start. The family serves only the log line.
  if (metrics_size > sizeof(OUTLINETEXTMETRICW)) {
    std::vector<char> buffer(metrics_size);
    auto* metrics = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
    if (GetOutlineTextMetricsW(dc, metrics_size, metrics)) {
      family = reinterpret_cast<const wchar_t*>(buffer.data() + reinterpret_cast<uintptr_t>(metrics->otmpFamilyName));
    }
  }
  LogInfo(L"CPaintManagerUI::CreateFontObjects, %s (%s) at %d px", face.c_str(), family.c_str(), height);
  font->font.reset(new Gdiplus::Font(dc, font->hfont));
  // When GDI+ cannot build a font from the HFONT, a fallback family at the same pixel height keeps
  // text drawable.
  if (font->font->GetLastStatus() != Gdiplus::Ok) {
    font->font.reset(new Gdiplus::Font(L"Tahoma", static_cast<Gdiplus::REAL>(height), Gdiplus::FontStyleRegular,
                                       Gdiplus::UnitPixel));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
}

void CPaintManagerUI::ReleaseFonts() {
  // Wrapped texts depend on font metrics, so the wrap cache goes with the fonts; the descriptions
  // stay in fonts_.
  wrapped_.clear();
  for (auto& entry : fonts_) {
    entry.second.font.reset();
    if (entry.second.hfont) DeleteObject(entry.second.hfont);
    entry.second.hfont = nullptr;
  }
}

HFONT CPaintManagerUI::GetHFont(int id) { return GetFontData(id)->hfont; }

std::wstring CPaintManagerUI::GetFontFace(int id) { return GetFontData(id)->used_face; }

UINT CPaintManagerUI::SetDpiMessage() {
  static const UINT message = RegisterWindowMessageW(L"UikitSetDpiMsg");
  return message;
}

void CPaintManagerUI::SetDPI(int dpi) {
  // E.g. 144 dpi gives 150 percent; non-positive DPIs are ignored.
  if (dpi > 0) SetScale(MulDiv(dpi, 100, 96));
}

void CPaintManagerUI::SetScale(int percent) {
  // Repeating the current scale does nothing, so fonts and images are not reloaded.
  if (percent <= 0 || percent == scale_) return;
  const int old = scale_;
  scale_ = percent;
  ReleaseFonts();
  images_.clear();
  if (hwnd_) {
    const LRESULT handled =
        SendMessageW(hwnd_, SetDpiMessage(), static_cast<WPARAM>(percent) << 16 | static_cast<WPARAM>(old), 0);
    if (!handled) {
      RECT rc;
      GetWindowRect(hwnd_, &rc);
      // Scales the outer size by new/old and keeps the position; e.g. a 400 px wide window becomes
      // 600 px from 100 to 150 percent.
      SetWindowPos(hwnd_, nullptr, 0, 0, MulDiv(rc.right - rc.left, percent, old),
                   MulDiv(rc.bottom - rc.top, percent, old), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  Invalidate();
}

long CPaintManagerUI::SetDPIAwareness(int awareness) {
  using SetAwarenessFn = HRESULT(WINAPI*)(int);
  // When the loader returns null or the export is missing, this falls back to the system-aware
  // call: 0 on success, otherwise the last error.
  HMODULE shcore = g_system_dll_loader(L"shcore.dll");
  const auto set_awareness = shcore ? reinterpret_cast<SetAwarenessFn>(
                                          reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")))
                                    : nullptr;
  if (set_awareness) return set_awareness(awareness);
  return SetProcessDPIAware() ? 0 : static_cast<long>(GetLastError());
}

void CPaintManagerUI::SetInstance(HINSTANCE instance) { g_instance = instance; }

// With no instance set, this is the executable's own module.
HINSTANCE CPaintManagerUI::GetInstance() { return g_instance ? g_instance : GetModuleHandleW(nullptr); }

void CPaintManagerUI::SetSystemDllLoader(SystemDllLoader loader) {
  g_system_dll_loader = loader ? loader : Utils::LoadSystem32Dll;
}

std::wstring CPaintManagerUI::GetInstancePath() {
  wchar_t path[MAX_PATH * 2] = {};
  // The trailing backslash is kept so a file name can be appended; a path with no backslash gives
  // an empty string.
  const DWORD length = GetModuleFileNameW(GetInstance(), path, MAX_PATH * 2);
  std::wstring folder(path, length);
  const size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

bool CPaintManagerUI::ApplyConfiguredScale() {
  // The first positive setting wins; e.g. an own scale of 125 overrides a process DPI of 144.
  if (own_dpi_ > 0) SetDPI(own_dpi_);
  else if (own_scale_ > 0) SetScale(own_scale_);
  else if (g_process_dpi > 0) SetDPI(g_process_dpi);
  else if (g_process_scale > 0) SetScale(g_process_scale);
  else return false;
  return true;
}

void CPaintManagerUI::SetProcessDpi(int dpi) { g_process_dpi = dpi; }

void CPaintManagerUI::SetProcessScale(int percent) { g_process_scale = percent; }

int CPaintManagerUI::GetWindowMonitorScale(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once per process; without it or a window, the screen's horizontal DPI is used, and
  // 100 percent when that is also unavailable.
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  int dpi = 0;
  if (get_dpi_for_window && hwnd) dpi = static_cast<int>(get_dpi_for_window(hwnd));
  if (dpi <= 0) {
    HDC dc = GetDC(nullptr);
    dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
  }
  return dpi > 0 ? MulDiv(dpi, 100, 96) : 100;
}

const CPaintManagerUI::ImageData* CPaintManagerUI::GetImage(const std::wstring& file) {
  // Failures are cached as null entries, so a bad file is read only once until a scale change
  // clears images_.
  if (file.empty()) return nullptr;
  const auto it = images_.find(file);
  if (it != images_.end()) return it->second.get();
  std::unique_ptr<ImageData> image(new ImageData);
  std::string bytes;
  const std::wstring high = HighDpiImagePath(file, scale_);
  // The high-DPI path is tried only when it differs from the file and records factor 2; otherwise
  // the file itself is read, and a failed read leaves bytes empty.
  if (high != file && CResourceSource::Instance().Read(high, &bytes)) image->factor = 2;
  else if (!CResourceSource::Instance().Read(file, &bytes)) bytes.clear();
  std::vector<uint8_t> pixels;
  if (bytes.empty() || !DecodeImage(bytes, &pixels, &image->width, &image->height)) {
    images_[file] = nullptr;
    return nullptr;
  }
  // Rows are copied one by one because the bitmap's stride may exceed width*4; the decoded buffer
  // is kept as well.
  image->bitmap.reset(new Gdiplus::Bitmap(image->width, image->height, PixelFormat32bppPARGB));
  Gdiplus::BitmapData data;
  Gdiplus::Rect all(0, 0, image->width, image->height);
  if (image->bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) {
    images_[file] = nullptr;
    return nullptr;
  }
  for (int y = 0; y < image->height; ++y) {
    std::memcpy(static_cast<uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                pixels.data() + static_cast<size_t>(y) * image->width * 4, static_cast<size_t>(image->width) * 4);
  }
  image->bitmap->UnlockBits(&data);
  image->pixels = std::move(pixels);
  return (images_[file] = std::move(image)).get();
}

bool CPaintManagerUI::GetImageInfo(const std::wstring& descriptor, SIZE* size) {
  // Only the file part of the descriptor counts, and the size is that of the loaded file, so a
  // high-DPI variant reports its own dimensions.
  const ImageData* image = GetImage(ParseImageDescriptor(descriptor).file);
  if (!image) return false;
  *size = SIZE{image->width, image->height};
  return true;
}

std::wstring CPaintManagerUI::WrapText(int font, const std::wstring& text, int max_width) {
  // Empty text or a width of 0 or less returns the text unchanged; LayOutLines relies on that for
  // unwrapped layout.
  if (text.empty() || max_width <= 0) return text;
  const auto key = std::make_tuple(font, max_width, text);
  const auto cached = wrapped_.find(key);
  if (cached != wrapped_.end()) return cached->second;
  // Lines are broken here, not by GDI+, so that a text is measured and drawn with the
  // same lines, and Chinese and Japanese texts break between characters as well as at
  // spaces (GDI+ under Wine breaks them at spaces only).
  Gdiplus::Bitmap bitmap(1, 1, PixelFormat32bppPARGB);
  // Measures on a 1x1 bitmap with the rendering hint Paint uses, so widths agree.
  Gdiplus::Graphics graphics(&bitmap);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  Gdiplus::StringFormat format;
  MakeFormat(kFromPoint, &format);
  Gdiplus::Font* gdiplus_font = GetFontData(font)->font.get();
  const auto fits = [&](size_t start, size_t end) {
    const std::wstring line = TrimRight(text.substr(start, end - start));
    Gdiplus::RectF bounds;
    graphics.MeasureString(line.c_str(), static_cast<INT>(line.size()), gdiplus_font, Gdiplus::PointF(0, 0), &format,
                           &bounds);
    return bounds.Width <= static_cast<Gdiplus::REAL>(max_width);
  };
  std::wstring out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::wstring::npos;
    // Keeps the last candidate break that still fits and stops at the first that does not, or at a
    // newline. E.g. "aa bb cc", too wide as a whole, gives end 6: lines "aa bb" and "cc".
    for (size_t i = start + 1; i <= text.size(); ++i) {
      const bool hard = i == text.size() || text[i] == L'\n';
      if (!hard && !CanBreakBefore(text, i)) continue;
      if (!fits(start, i)) break;
      end = i;
      if (hard) break;
    }
    // A word wider than the line is cut between characters: all of it stays visible.
    if (end == std::wstring::npos) {
      // At least one character per line, so start always advances even when a single character is
      // too wide.
      end = start + 1;
      while (end < text.size() && text[end] != L'\n' && fits(start, end + 1)) ++end;
    }
    if (!out.empty()) out += L'\n';
    out += TrimRight(text.substr(start, end - start));
    start = end;
    // A hard newline is consumed, and the spaces that would begin the next line are dropped.
    if (start < text.size() && text[start] == L'\n') ++start;
    while (start < text.size() && text[start] == L' ') ++start;
  }
  // Cached until ReleaseFonts clears the wrap cache.
  return wrapped_[key] = out;
}

std::vector<CPaintManagerUI::TextLine> CPaintManagerUI::LayOutLines(Gdiplus::Graphics& graphics, int font,
                                                                    const std::wstring& text, int max_width) {
  std::vector<TextLine> lines;
  const std::wstring wrapped = WrapText(font, text, max_width);
  Gdiplus::StringFormat format;
  MakeFormat(kFromPoint, &format);
  Gdiplus::Font* gdiplus_font = GetFontData(font)->font.get();
  size_t start = 0;
  while (true) {
    const size_t end = wrapped.find(L'\n', start);
    TextLine line;
    line.text = wrapped.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // An empty line is as tall as a space.
    const std::wstring measured = line.text.empty() ? L" " : line.text;
    graphics.MeasureString(measured.c_str(), static_cast<INT>(measured.size()), gdiplus_font, Gdiplus::PointF(0, 0),
                           &format, &line.bounds);
    // Zero width lets an empty line add height without widening the text.
    if (line.text.empty()) line.bounds.Width = 0;
    lines.push_back(line);
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return lines;
}

SIZE CPaintManagerUI::MeasureText(int font, const std::wstring& text, int max_width, bool wrap) {
  if (text.empty()) return SIZE{0, 0};
  Gdiplus::Bitmap bitmap(1, 1, PixelFormat32bppPARGB);
  Gdiplus::Graphics graphics(&bitmap);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  Gdiplus::REAL width = 0;
  Gdiplus::REAL height = 0;
  // With wrap false the width passed is 0, so only the text's own newlines split it.
  for (const TextLine& line : LayOutLines(graphics, font, text, wrap ? max_width : 0)) {
    width = std::max(width, line.bounds.Width);
    height += line.bounds.Height;
  }
  // Rounds up the float sums; e.g. 40.2 by 33.5 gives 41 by 34.
  return SIZE{static_cast<LONG>(width + 0.999f), static_cast<LONG>(height + 0.999f)};
}

void CPaintManagerUI::DrawText(Gdiplus::Graphics& graphics, int font, const std::wstring& text, const RECT& rc,
                               uint32_t color, const TextStyle& style) {
  // Nothing is drawn for empty text or for an empty or inverted rectangle.
  if (text.empty() || rc.right <= rc.left || rc.bottom <= rc.top) return;
  Gdiplus::SolidBrush brush(ToColor(color));
  // Unwrapped text is drawn in one call with the style's alignment and optional ellipsis.
  if (!style.wrap) {
    Gdiplus::StringFormat format;
    MakeFormat(style, &format);
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rc.left), static_cast<Gdiplus::REAL>(rc.top),
                                static_cast<Gdiplus::REAL>(rc.right - rc.left),
                                static_cast<Gdiplus::REAL>(rc.bottom - rc.top));
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), GetFontData(font)->font.get(), layout, &format,
                        &brush);
    return;
  }
  // Each line is placed here and drawn from a point: in a rectangle GDI+ under Wine
  // measures with GDI again and drops every line after one it finds a pixel too wide.
  const std::vector<TextLine> lines = LayOutLines(graphics, font, text, rc.right - rc.left);
  Gdiplus::REAL total = 0;
  for (const TextLine& line : lines) total += line.bounds.Height;
  const Gdiplus::REAL room = static_cast<Gdiplus::REAL>(rc.bottom - rc.top);
  Gdiplus::REAL y = static_cast<Gdiplus::REAL>(rc.top);
  // Lines taller than the rectangle start above rc.top when centred; e.g. three 20 px lines in 40
  // px start 10 px higher.
  if (style.valign == 1) y += (room - total) / 2;
  else if (style.valign == 2) y += room - total;
  Gdiplus::StringFormat format;
  MakeFormat(kFromPoint, &format);
  for (const TextLine& line : lines) {
    // Each line aligns on its own measured width, so lines of different lengths centre separately.
    const Gdiplus::REAL space = static_cast<Gdiplus::REAL>(rc.right - rc.left) - line.bounds.Width;
    Gdiplus::REAL x = static_cast<Gdiplus::REAL>(rc.left);
    if (style.align == 1) x += space / 2;
    else if (style.align == 2) x += space;
    graphics.DrawString(line.text.c_str(), static_cast<INT>(line.text.size()), GetFontData(font)->font.get(),
                        Gdiplus::PointF(x, y), &format, &brush);
    y += line.bounds.Height;
  }
}

void CPaintManagerUI::SendNotify(CControlUI* sender, const std::wstring& type) {
  TNotifyUI msg;
  msg.type = type;
  msg.sender = sender;
  // A handler may add notifiers or end the window: walk a copy.
  const std::vector<INotifyUI*> notifiers = notifiers_;
  for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

void CPaintManagerUI::Invalidate() {
  // The dirty flag is set even without a window; while a repaint is pending nothing more is
  // posted, and a failed post leaves the flag false so the next call retries.
  layout_dirty_ = true;
  if (!hwnd_ || repaint_pending_) return;
  repaint_pending_ = PostMessageW(hwnd_, RepaintMessage(), 0, 0) != FALSE;
}

void CPaintManagerUI::EnsureBuffer(int width, int height) {
  // The DIB is rebuilt only when the client size changes; the memory DC is made once and kept.
  if (buffer_ && buffer_size_.cx == width && buffer_size_.cy == height) return;
  if (!memory_dc_) memory_dc_ = CreateCompatibleDC(nullptr);
  if (buffer_) {
    SelectObject(memory_dc_, old_bitmap_);
    DeleteObject(buffer_);
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down with rows of width*4 bytes, matching Paint's copy.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  buffer_ = CreateDIBSection(memory_dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
  old_bitmap_ = SelectObject(memory_dc_, buffer_);
  buffer_size_ = SIZE{width, height};
}

void CPaintManagerUI::Paint() {
  // Cleared first so an Invalidate during painting can post a fresh repaint.
  repaint_pending_ = false;
  if (!hwnd_ || !root_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // An empty client area paints nothing and leaves layout_dirty_ unchanged.
  if (width <= 0 || height <= 0) return;
  root_->SetPos(client);
  layout_dirty_ = false;
  EnsureBuffer(width, height);
  if (!bits_) return;
  {
    // The inner scope ends the Graphics before the canvas is locked and copied into the DIB.
    Gdiplus::Bitmap canvas(width, height, PixelFormat32bppPARGB);
    {
      Gdiplus::Graphics graphics(&canvas);
      graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
      graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
      graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
      graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
      graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
      root_->Paint(graphics);
    }
    Gdiplus::BitmapData data;
    Gdiplus::Rect all(0, 0, width, height);
    if (canvas.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
      for (int y = 0; y < height; ++y) {
        std::memcpy(static_cast<uint8_t*>(bits_) + static_cast<size_t>(y) * width * 4,
                    static_cast<uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                    static_cast<size_t>(width) * 4);
      }
      canvas.UnlockBits(&data);
    }
  }
  if (layered_) {
    RECT window;
    GetWindowRect(hwnd_, &window);
    POINT destination = {window.left, window.top};
    SIZE size = {width, height};
    POINT source = {0, 0};
    // Per-pixel alpha at full opacity; the DIB holds premultiplied pixels, as ULW_ALPHA expects.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd_, nullptr, &destination, &size, memory_dc_, &source, 0, &blend, ULW_ALPHA);
  } else {
    HDC dc = GetDC(hwnd_);
    BitBlt(dc, 0, 0, width, height, memory_dc_, 0, 0, SRCCOPY);
    ReleaseDC(hwnd_, dc);
  }
  // windowinit goes out once, after the first completed paint; the observer sees every count from
  // 1.
  ++paint_count_;
  if (paint_count_ == 1) SendNotify(nullptr, L"windowinit");
  if (paint_observer_) paint_observer_(paint_count_);
}

void CPaintManagerUI::SetHover(CControlUI* control) {
  // The old control loses hot state before the new one gains it.
  if (control == hover_) return;
  if (hover_) hover_->SetHot(false);
  hover_ = control;
  if (hover_) hover_->SetHot(true);
}

bool CPaintManagerUI::MessageHandler(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  // The registered message is not a constant, so it cannot be a case label and is checked first.
  if (message == RepaintMessage()) {
    Paint();
    return true;
  }
  // Coordinates are signed 16-bit, so points left of or above the client area come out negative.
  const POINT point = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Begin/EndPaint validate the update region so WM_PAINT stops repeating; the drawing is the
      // full repaint after.
      BeginPaint(hwnd_, &ps);
      EndPaint(hwnd_, &ps);
      Paint();
      return true;
    }
    case WM_SIZE:
    case WM_SHOWWINDOW:
      // Returns false so the window's own handler sees these too.
      Invalidate();
      return false;
    case WM_MOUSEMOVE: {
      // Tracking is armed once per entry; WM_MOUSELEAVE clears tracking_ so the next move arms it
      // again.
      if (!tracking_) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd_, 0};
        tracking_ = TrackMouseEvent(&track) != FALSE;
      }
      CControlUI* control = FindControl(point);
      // Only clickable controls become hot.
      SetHover(control && control->IsClickable() ? control : nullptr);
      return true;
    }
    case WM_MOUSELEAVE:
      tracking_ = false;
      SetHover(nullptr);
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CControlUI* control = FindControl(point);
      // Focus moves to whatever is under the point, even a non-clickable control or null, which
      // ends typing into a previous edit.
      focus_ = control;
      if (!control || !control->IsClickable()) return false;
      pressed_ = control;
      pressed_->SetPushed(true);
      // Capture keeps the button-up coming here even when released outside the window.
      SetCapture(hwnd_);
      return true;
    }
    case WM_LBUTTONUP: {
      if (!pressed_) return false;
      CControlUI* pressed = pressed_;
      pressed_ = nullptr;
      ReleaseCapture();
      pressed->SetPushed(false);
      // Activation needs the release over the pressed control itself; dragging off cancels the
      // click.
      if (FindControl(point) == pressed && pressed->IsClickable()) pressed->Activate();
      return true;
    }
    case WM_CHAR: {
      // Characters go only to a focused edit control.
      if (auto* edit = dynamic_cast<CEditUI*>(focus_)) {
        edit->OnChar(static_cast<wchar_t>(wparam));
        return true;
      }
      return false;
    }
    case WM_GETMINMAXINFO: {
      // Applied only when both sizes are positive, as given and without scaling.
      if (min_info_.cx > 0 && min_info_.cy > 0) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = min_info_.cx;
        info->ptMinTrackSize.y = min_info_.cy;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

void CPaintManagerUI::MessageLoop() {
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace uikit
