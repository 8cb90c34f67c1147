// The install window's progress page: status lines, speed and time left, and the
// slide show with its dots.
#include <ctime>

#include "framework/app/orvel_app.h"
#include "framework/log/install_events.h"
#include "framework/text/string_utils.h"
#include "installer/windows/download_progress_text.h"
#include "installer/windows/download_window.h"
#include "uikit/button.h"
#include "uikit/container.h"

namespace {

// Background of the plain dots; the dot of the current slide uses the second value.
constexpr uint32_t kDotColor = 0x26000000;
constexpr uint32_t kCurrentDotColor = 0x4C000000;
// Space in scaled pixels between the outgoing slide and the incoming one.
constexpr int kSlideGap = 8;

}  // namespace

void CDownloadWindow::_ShowProgressPage() {
  for (const wchar_t* name : {L"icon_area", L"name_area", L"start_panel"}) {
    if (uikit::CControlUI* control = pm_.FindControl(name)) control->SetVisible(false);
  }
  for (const wchar_t* name : {L"image_slide_panel", L"download_progress_panel"}) {
    if (uikit::CControlUI* control = pm_.FindControl(name)) control->SetVisible(true);
  }
  // Collapsing hides the option rows and resizes the window for the progress page.
  _SetExpanded(false, false);

  COrvelApp& app = *COrvelApp::Instance();
  slide_images_.clear();
  // Three images are named; overseas products add the language, as in
  // skin/slide_image_<language>_2.jpg, and other products use skin/slide_image_2.jpg.
  for (int i = 1; i <= 3; ++i) {
    if (app.GetProductInfo().IsOverseasProduct()) {
      slide_images_.push_back(Utils::FormatString(L"file='skin/%s_%s_%d.jpg' noscale='true'", L"slide_image",
                                                  app.GetLanguage().c_str(), i));
    } else {
      slide_images_.push_back(Utils::FormatString(L"file='skin/%s_%d.jpg' noscale='true'", L"slide_image", i));
    }
  }
  uikit::CControlUI* first = pm_.FindControl(L"image_slider_1");
  uikit::CControlUI* second = pm_.FindControl(L"image_slider_2");
  uikit::CControlUI* area = pm_.FindControl(L"image_slide_area");
  SIZE image = {0, 0};
  // Without the first image its size is unknown: the page then shows no slides.
  if (!first || !second || !area || !pm_.GetImageInfo(slide_images_[0], &image) || image.cx <= 0) {
    slide_images_.clear();
    return;
  }
  RECT client;
  GetClientRect(hwnd_, &client);
  // Width is the client width less the frame, in layout units, minus 32; height keeps the first
  // image's shape, so a 1200x600 image at width 576 gets 288.
  const int width = pm_.Unscale(client.right - client.left - kFrame) - 32;
  const int height = MulDiv(image.cy, width, image.cx);
  first->SetVisible(true);
  first->SetBkImage(slide_images_[0]);
  visible_slide_ = first;
  incoming_slide_ = second;
  for (uikit::CControlUI* control : {area, first, second}) {
    control->SetFixedWidth(width);
    control->SetFixedHeight(height);
  }
  // Every 5 s, HandleMessage calls _NextSlide.
  slide_timer_id_ = SetTimer(hwnd_, kSlideTimerId, 5000, nullptr);

  if (auto* dots = dynamic_cast<uikit::CContainerUI*>(pm_.FindControl(L"slide_buttons_container"))) {
    for (size_t i = 0; i < slide_images_.size(); ++i) {
      // One 6x6 round dot per image, tagged with its index for Notify.
      std::unique_ptr<uikit::CButtonUI> dot(new uikit::CButtonUI);
      dot->SetFixedWidth(6);
      dot->SetFixedHeight(6);
      dot->SetBkColor(kDotColor);
      dot->SetBorderRound(SIZE{6, 6});
      dot->SetPadding(RECT{2, 0, 2, 0});
      dot->AddCustomAttribute(L"slide_image_index", std::to_wstring(i));
      dots->Add(std::move(dot));
    }
    dots->SetFixedHeight(pm_.Unscale(dots->GetInset().bottom) + 6);
    // 10 units per dot, 6 wide plus 2 of padding on each side: 30 for three dots.
    dots->SetFixedWidth(10 * static_cast<int>(slide_images_.size()));
    dots->SetFloatAlign(uikit::kFloatCenterX | uikit::kFloatBottom);
  }
  _HighlightDot(0);
}

void CDownloadWindow::_UpdateStatusTexts() {
  COrvelApp& app = *COrvelApp::Instance();
  uikit::CControlUI* left = pm_.FindControl(L"download_status_text");
  uikit::CControlUI* right = pm_.FindControl(L"download_progress_text");
  const int stage = app.GetInstallStage();
  // Stages are ordered. Up to fetching the version, the page shows a preparing text; up to the
  // package checksum check, the speed; up to the registry update, an installing text. Later stages
  // leave the texts as they are.
  if (stage <= kStageFetchVersion) {
    if (left) left->SetText(app.GetText("Orvel_Installer_DownloadPrepare"));
    if (right) right->SetText(L"");
  } else if (stage <= kStageCheckPackageMd5) {
    _UpdateSpeed();
  } else if (stage <= kStageUpdateRegistry) {
    if (left) left->SetText(app.GetText("Orvel_Installer_Installing"));
    if (right) right->SetText(L"");
  }
}

void CDownloadWindow::_UpdateSpeed() {
  COrvelApp& app = *COrvelApp::Instance();
  uikit::CControlUI* left = pm_.FindControl(L"download_status_text");
  uikit::CControlUI* right = pm_.FindControl(L"download_progress_text");
  const std::wstring format = app.GetText("Orvel_Installer_DownloadProgress");
  const int64_t now = static_cast<int64_t>(time(nullptr));
  // The first call starts both clocks, so no speed is computed before a later second.
  if (start_time_ == 0) {
    start_time_ = now;
    last_time_ = now;
  }
  const uint64_t total = app.GetTotalBytes();
  const uint64_t done = app.GetDownloadedBytes();
  // Equal counts, including both zero, show speed 0 and the full size.
  if (done == total) {
    if (left) left->SetText(DownloadProgressText::SpeedText(0));
    if (right) right->SetText(DownloadProgressText::SizeText(format, total, done, 0));
    return;
  }
  // time() counts whole seconds, so the speed is worked out at most once per second; calls within
  // the same second leave the texts unchanged.
  if (last_time_ >= now) return;
  // Works from the new bytes, the seconds elapsed and the previous speed.
  const int64_t speed = DownloadProgressText::SmoothedSpeed(done, last_done_, now - last_time_, last_speed_);
  if (left) left->SetText(DownloadProgressText::SpeedText(speed));
  if (right) right->SetText(DownloadProgressText::SizeText(format, total, done, speed));
  last_done_ = done;
  last_speed_ = static_cast<int32_t>(speed);
  last_time_ = now;
}

void CDownloadWindow::_HighlightDot(int index) {
  current_index_ = index;
  auto* dots = dynamic_cast<uikit::CContainerUI*>(pm_.FindControl(L"slide_buttons_container"));
  if (!dots) return;
  // Only the dot at index gets the current color; an out-of-range index leaves all dots plain.
  for (int i = 0; i < dots->GetCount(); ++i) {
    dots->GetItemAt(i)->SetBkColor(i == index ? kCurrentDotColor : kDotColor);
  }
}

void CDownloadWindow::_NextSlide() {
  uikit::CControlUI* panel = pm_.FindControl(L"image_slide_panel");
  // Advancing needs two or more images, a visible panel and no slide in motion; it wraps, so with
  // three images slide 2 is followed by 0.
  if (slide_images_.size() < 2 || !panel || !panel->IsVisible() || animation_timer_id_ != 0) return;
  _BeginSlide((current_index_ + 1) % static_cast<int>(slide_images_.size()));
}

void CDownloadWindow::_GoToSlide(int index) {
  if (slide_images_.size() < 2 || animation_timer_id_ != 0 || index == current_index_) return;
  if (index < 0 || index >= static_cast<int>(slide_images_.size())) return;
  _BeginSlide(index);
}

void CDownloadWindow::_BeginSlide(int index) {
  const RECT visible = visible_slide_->GetRelativePos();
  const int width = pm_.Scale(visible_slide_->GetFixedWidth());
  const int height = pm_.Scale(visible_slide_->GetFixedHeight());
  visible_slide_->SetRelativePos(RECT{visible.left, visible.top, visible.left + width, visible.top + height});
  const int left = visible.left + width + kSlideGap;
  // The incoming slide is placed one gap to the right of the visible one, at the same size.
  incoming_slide_->SetRelativePos(RECT{left, visible.top, left + width, visible.top + height});
  incoming_slide_->SetBkImage(slide_images_[index]);
  incoming_slide_->SetVisible(true);
  // The dot moves before the animation starts.
  _HighlightDot(index);
  animation_timer_id_ = SetTimer(hwnd_, kAnimationTimerId, 30, nullptr);
}

void CDownloadWindow::_AnimationStep() {
  if (!visible_slide_ || !incoming_slide_) return;
  // Each 30 ms tick moves both slides by 30/500 of the width: 36 pixels for a 600-pixel slide, so
  // after 17 ticks, about half a second, a slide starting at left 0 is off to the left.
  const int step = pm_.Scale(visible_slide_->GetFixedWidth()) * 30 / 500;
  RECT visible = visible_slide_->GetRelativePos();
  RECT incoming = incoming_slide_->GetRelativePos();
  OffsetRect(&visible, -step, 0);
  OffsetRect(&incoming, -step, 0);
  visible_slide_->SetRelativePos(visible);
  incoming_slide_->SetRelativePos(incoming);
  if (visible.right > 0) return;
  const int width = incoming.right - incoming.left;
  // At the end, the incoming slide snaps to left 0, the old one is parked to its right, and the
  // two swap roles for the next slide.
  OffsetRect(&incoming, -incoming.left, 0);
  incoming_slide_->SetRelativePos(incoming);
  OffsetRect(&visible, width - visible.left, 0);
  visible_slide_->SetRelativePos(visible);
  std::swap(visible_slide_, incoming_slide_);
  // Cleared only when the timer was killed; until then, _NextSlide and _GoToSlide do nothing.
  if (KillTimer(hwnd_, kAnimationTimerId)) animation_timer_id_ = 0;
}
