#pragma once

#include <QSlider>

namespace ferrox {

// The speed slider, reporting positions as the Windows trackbar does: each
// key press (also at an end of the range, where the thumb stays), each page
// step of a click in the channel, each position a drag passes and each wheel
// step; the release of a drag reports nothing. Its keys move it as the
// trackbar's do (Up goes down, as Left does).
class PanelSlider final : public QSlider {
  Q_OBJECT

 public:
  explicit PanelSlider(QWidget* parent);

 signals:
  void positionReported(int position);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace ferrox
