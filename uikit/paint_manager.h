#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "uikit/control.h"
#include "uikit/render.h"

namespace uikit {

struct TNotifyUI {
  std::wstring type;
  CControlUI* sender = nullptr;
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 protected:
  ~INotifyUI() = default;
};

// How DrawText places a text: align 0 left, 1 centre, 2 right; valign 0 top,
// 1 centre, 2 bottom.
struct TextStyle {
  int align = 0;
  int valign = 1;
  bool wrap = false;
  bool ellipsis = false;
};

// Everything one window of the kit shares: the control tree, fonts and images at the
// window's scale, mouse tracking, notifications and painting into a layered window.
class CPaintManagerUI {
 public:
  struct ImageData {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    std::vector<uint8_t> pixels;  // premultiplied BGRA, as in the bitmap
    int width = 0;
    int height = 0;
    int factor = 1;  // 2 for an "@200" file
    // The last nine-part stretch of the image (a window's frame keeps its size).
    struct Stretched {
      SIZE size = {0, 0};
      RECT corner = {0, 0, 0, 0};
      RECT dest_corner = {0, 0, 0, 0};
      std::vector<uint8_t> pixels;
      std::unique_ptr<Gdiplus::Bitmap> bitmap;
    };
    mutable Stretched stretched;
  };

  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void Init(HWND hwnd);
  HWND GetPaintWindow() const { return hwnd_; }
  void AttachRoot(std::unique_ptr<CControlUI> root);
  CControlUI* GetRoot() const { return root_.get(); }
  CControlUI* FindControl(const std::wstring& name) const;
  // The deepest visible control under a client point, or null.
  CControlUI* FindControl(POINT point) const;

  // Window attributes of the layout.
  void SetInitSize(SIZE size) { init_size_ = size; }
  SIZE GetInitSize() const { return init_size_; }
  void SetMinInfo(SIZE size) { min_info_ = size; }
  SIZE GetMinInfo() const { return min_info_; }
  void SetLayered(bool layered) { layered_ = layered; }
  bool IsLayered() const { return layered_; }

  void AddFont(int id, const std::wstring& face, const std::wstring& prefer_faces, int size, int weight);
  HFONT GetHFont(int id);
  // The face the font of that id was made with (a preferred face when one is installed).
  std::wstring GetFontFace(int id);

  // Scale in percent; Scale() turns layout units into pixels, Unscale() back.
  int GetScale() const { return scale_; }
  int Scale(int value) const { return MulDiv(value, scale_, 100); }
  int Unscale(int value) const { return MulDiv(value, 100, scale_); }
  // A DPI becomes the scale DPI x 100 / 96.
  void SetDPI(int dpi);
  // A new scale sends SetDpiMessage() to the window with wParam (new << 16) | old;
  // unless the window answers non-zero, the kit scales the window's size itself.
  void SetScale(int percent);
  // This window's own DPI or scale (0 = none).
  void SetOwnDpi(int dpi) { own_dpi_ = dpi; }
  void SetOwnScale(int percent) { own_scale_ = percent; }
  // Applies, in this order, the window's own DPI, its own scale, the process-wide DPI
  // and the process-wide scale; false when none is set.
  bool ApplyConfiguredScale();
  static void SetProcessDpi(int dpi);
  static void SetProcessScale(int percent);
  // The scale of the monitor that holds the window, in percent.
  static int GetWindowMonitorScale(HWND hwnd);
  static UINT SetDpiMessage();
  // Per-monitor awareness is 2; the result of the system call (0 = done).
  static long SetDPIAwareness(int awareness);
  // The module whose windows the kit registers; the program's own unless set.
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // The folder of that module (the default home of a skin folder).
  static std::wstring GetInstancePath();
  // How the kit loads the system DLLs it looks up at run time (by file name); a loader
  // that refuses a DLL leaves the kit on its fallback.
  using SystemDllLoader = HMODULE (*)(const std::wstring& name);
  static void SetSystemDllLoader(SystemDllLoader loader);

  // Null when the file cannot be read or decoded (the "@200" form first from 130%).
  const ImageData* GetImage(const std::wstring& file);
  // The pixel size of the image a descriptor names; false when it cannot be loaded.
  bool GetImageInfo(const std::wstring& descriptor, SIZE* size);

  // A wrapped text's size in pixels (width and height of its lines) at max_width.
  SIZE MeasureText(int font, const std::wstring& text, int max_width, bool wrap);
  // The text with a line break wherever a line of max_width pixels ends: at spaces,
  // between Chinese and Japanese characters, and inside words that do not fit at all.
  std::wstring WrapText(int font, const std::wstring& text, int max_width);
  void DrawText(Gdiplus::Graphics& graphics, int font, const std::wstring& text, const RECT& rc, uint32_t color,
                const TextStyle& style);

  void AddNotifier(INotifyUI* notifier) { notifiers_.push_back(notifier); }
  void SendNotify(CControlUI* sender, const std::wstring& type);
  // Schedules one repaint of the whole window.
  void Invalidate();
  // Lays out and paints now.
  void Paint();
  // Called after every paint with the paint count (for start-up measurements).
  void SetPaintObserver(std::function<void(int)> observer) { paint_observer_ = std::move(observer); }
  int GetPaintCount() const { return paint_count_; }

  // The kit's part of a window's message handling; true when the message was handled.
  bool MessageHandler(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

  // Pumps the thread's messages until WM_QUIT.
  static void MessageLoop();

 private:
  struct TextLine {
    std::wstring text;
    Gdiplus::RectF bounds;
  };
  // The lines of a text wrapped at max_width (0: only its own line breaks), measured.
  std::vector<TextLine> LayOutLines(Gdiplus::Graphics& graphics, int font, const std::wstring& text, int max_width);
  struct FontData {
    std::wstring face;
    std::wstring prefer;
    int size = 12;
    int weight = 0;
    HFONT hfont = nullptr;
    std::wstring used_face;
    std::unique_ptr<Gdiplus::Font> font;
  };
  FontData* GetFontData(int id);
  void CreateFontObjects(FontData* font);
  void ReleaseFonts();
  void EnsureBuffer(int width, int height);
  void SetHover(CControlUI* control);

  HWND hwnd_ = nullptr;
  std::unique_ptr<CControlUI> root_;
  SIZE init_size_ = {0, 0};
  SIZE min_info_ = {0, 0};
  bool layered_ = false;
  int scale_ = 100;
  int own_dpi_ = 0;
  int own_scale_ = 0;
  std::map<int, FontData> fonts_;
  std::map<std::tuple<int, int, std::wstring>, std::wstring> wrapped_;  // font, width, text
  std::map<std::wstring, std::unique_ptr<ImageData>> images_;  // by requested path
  std::vector<INotifyUI*> notifiers_;
  CControlUI* hover_ = nullptr;
  CControlUI* pressed_ = nullptr;
  CControlUI* focus_ = nullptr;
  bool tracking_ = false;
  bool repaint_pending_ = false;
  mutable bool layout_dirty_ = true;
  int paint_count_ = 0;
  std::function<void(int)> paint_observer_;
  HDC memory_dc_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  void* bits_ = nullptr;
  SIZE buffer_size_ = {0, 0};
};

}  // namespace uikit
