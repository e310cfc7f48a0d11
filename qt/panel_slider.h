#pragma once

#include <QBasicTimer>
#include <QPoint>
#include <QSlider>
#include <QStyle>

namespace ferrox {

// The speed slider, reporting positions as the Windows trackbar does: each
// key press (also at an end of the range, where the thumb stays), each page
// step of a click in the channel, each position a drag passes and each wheel
// step; the release of a drag reports nothing. Its keys move it as the
// trackbar's do (Up goes down, as Left does).
//
// The channel is the band the thumb moves in: as high as the thumb, as long
// as the groove. A left press there beside the thumb moves it one page
// toward the pointer; held, it pages on every half second until the thumb
// reaches the pointer. A press on the tick marks below does nothing.
class PanelSlider final : public QSlider {
  Q_OBJECT

 public:
  explicit PanelSlider(QWidget* parent);

 signals:
  void positionReported(int position);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // Where the style puts one part of the slider, in the slider's pixels.
  QRect Part(QStyle::SubControl part) const;
  // Which way a page toward `point` goes: -1 down, 1 up, 0 where the thumb
  // stands at the position under the point, or outside the channel.
  int PageDirectionToward(QPoint point) const;
  // One page in the direction of the press, reported, while the pointer
  // at `point` still lies that way.
  void PageToward(QPoint point);

  QBasicTimer repeat_;
  int paging_ = 0;  // the direction of the press that started paging, 0 when none
  QPoint pointer_;  // where the pointer is while paging
};

}  // namespace ferrox
