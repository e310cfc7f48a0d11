#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "panel/programming_window.h"

namespace ferrox {

class Railway;

// The "Program decoder" window on Qt: a window of its own beside the panel,
// built from the window's control table, each control a direct child named
// by its identifier ("1106" for the CV), as the panel's are. Its slots only
// translate the widgets' signals into the window's events; every decision is
// made there. Closed, it is hidden and kept, so that what a task still
// reports reaches the user.
class ProgrammingDialog final : public QWidget, public ProgrammingView {
 public:
  // The programmer and the railway must outlive the window; `parent` is the
  // panel, which the window stays beside.
  ProgrammingDialog(P50xProgrammer& programmer, Railway& railway, QWidget* parent);
  ~ProgrammingDialog() override;

  // Shows the window (again) for the locomotive at `address`.
  void Open(int address);

  // ProgrammingView
  std::string Text(int id) override;
  void SetText(int id, const std::string& text) override;
  bool IsChecked(int id) override;
  void SetChecked(int id, bool checked) override;
  int Selected(int id) override;
  void Select(int id, int index) override;
  void SetEnabled(int id, bool enabled) override;
  bool Confirm(const std::string& text) override;
  void ConfirmLater(const std::string& text, std::function<void(bool)> answered) override;
  void Hide() override { hide(); }

 protected:
  // The close box and Escape are the Close button.
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* MakeControl(const ProgrammingControlSpec& row);

  std::map<int, QWidget*> controls_;  // owned by the window
  ProgrammingWindow window_;  // after the controls: it writes them as it starts
};

}  // namespace ferrox
