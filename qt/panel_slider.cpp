#include "qt/panel_slider.h"

#include <QKeyEvent>

#include <optional>

#include "panel/panel_events.h"

namespace ferrox {
namespace {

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

}  // namespace ferrox
