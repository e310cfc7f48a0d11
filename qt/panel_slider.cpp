#include "qt/panel_slider.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <optional>

#include "panel/panel_events.h"

namespace ferrox {
namespace {

// The trackbar pages again every half second while the button is held.
constexpr int kPageRepeatMs = 500;

std::optional<SliderKey> TrackbarKey(int key) {
  switch (key) {
    case Qt::Key_Left: return SliderKey::Left;
    case Qt::Key_Right: return SliderKey::Right;
    case Qt::Key_Up: return SliderKey::Up;
    case Qt::Key_Down: return SliderKey::Down;
    case Qt::Key_PageUp: return SliderKey::PageUp;
    case Qt::Key_PageDown: return SliderKey::PageDown;
    case Qt::Key_Home: return SliderKey::Home;
    case Qt::Key_End: return SliderKey::End;
    default: return std::nullopt;
  }
}

}  // namespace

PanelSlider::PanelSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(kSliderMin, kSliderMax);
  setSingleStep(1);
  setPageStep(kSliderPage);
  // A trackbar without automatic ticks marks the two ends only.
  setTickPosition(QSlider::TicksBelow);
  setTickInterval(kSliderMax - kSliderMin);
  // Not reached with Tab; a click gives it the focus.
  setFocusPolicy(Qt::ClickFocus);
  // The mouse and the wheel: at the moment an action is triggered the slider
  // already holds the position it moves to.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    if (action != QAbstractSlider::SliderNoAction) emit positionReported(sliderPosition());
  });
}

void PanelSlider::keyPressEvent(QKeyEvent* event) {
  const std::optional<SliderKey> key = TrackbarKey(event->key());
  if (!key) {
    QSlider::keyPressEvent(event);
    return;
  }
  const int position = SliderKeyPosition(*key, value());
  setValue(position);
  emit positionReported(position);
}

QRect PanelSlider::Part(QStyle::SubControl part) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_Slider, &option, part, this);
}

void PanelSlider::mousePressEvent(QMouseEvent* event) {
  const QRect thumb = Part(QStyle::SC_SliderHandle);
  const QPoint point = event->position().toPoint();
  if (event->button() != Qt::LeftButton || thumb.contains(point)) {
    QSlider::mousePressEvent(event);  // a drag of the thumb
    return;
  }
  event->accept();
  const int direction = PageDirectionToward(point);
  if (direction == 0) return;  // the tick marks, or beside the thumb at its own position
  paging_ = direction;
  pointer_ = point;
  PageToward(point);
  repeat_.start(kPageRepeatMs, this);
}

void PanelSlider::mouseMoveEvent(QMouseEvent* event) {
  if (paging_ == 0) {
    QSlider::mouseMoveEvent(event);
    return;
  }
  pointer_ = event->position().toPoint();
  event->accept();
}

void PanelSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (paging_ == 0 || event->button() != Qt::LeftButton) {
    QSlider::mouseReleaseEvent(event);
    return;
  }
  repeat_.stop();
  paging_ = 0;
  event->accept();
}

void PanelSlider::timerEvent(QTimerEvent* event) {
  if (event->timerId() != repeat_.timerId()) {
    QSlider::timerEvent(event);
    return;
  }
  if (paging_ == 0 || !(QApplication::mouseButtons() & Qt::LeftButton)) {
    repeat_.stop();
    paging_ = 0;
    return;
  }
  PageToward(pointer_);
}

int PanelSlider::PageDirectionToward(QPoint point) const {
  const QRect thumb = Part(QStyle::SC_SliderHandle);
  const QRect groove = Part(QStyle::SC_SliderGroove);
  const bool inChannel = point.y() >= thumb.top() && point.y() <= thumb.bottom() &&
                         point.x() >= groove.left() && point.x() <= groove.right();
  if (!inChannel) return 0;
  // The position under the point, as a drag would give it there: the
  // thumb's middle travels over the groove less one thumb.
  const int half = thumb.width() / 2;
  const int span = groove.width() - thumb.width();
  const int at = QStyle::sliderValueFromPosition(minimum(), maximum(),
                                                 point.x() - groove.left() - half, span);
  return at < sliderPosition() ? -1 : at > sliderPosition() ? 1 : 0;
}

void PanelSlider::PageToward(QPoint point) {
  // Paging stops where the thumb reaches the pointer; it never turns back.
  if (PageDirectionToward(point) != paging_) return;
  triggerAction(paging_ < 0 ? SliderPageStepSub : SliderPageStepAdd);
}

}  // namespace ferrox
