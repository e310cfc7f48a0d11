// ferroxprobe: a Qt generic plugin that the end-to-end tests load into the
// native panel, so that the input driver (tests/e2e/xdriver) can ask about
// the live widgets. Nothing of it is in the program: the tests start ferrox
// with QT_PLUGIN_PATH naming the folder above generic/ and
// QT_QPA_GENERIC_PLUGINS=ferroxprobe, and Qt creates the probe while it
// builds the application object.
//
// The probe listens on the UNIX socket named by FERROX_PROBE_SOCKET. Its
// socket notifiers run on the GUI thread, inside whatever event loop is
// running (also a message box's), so each answer reads the widgets as they
// are between two events. One request per line, one answer per line, in the
// words of tests/e2e/line_protocol.h; the requests are listed in Dispatch.
//
// The fence. The driver sends its X input on its own X connection; the
// question is when the panel has handled it. After the driver's XSync (and
// the window manager's turn, see the driver), "fence" has the probe send a
// ClientMessage to the panel's own window through the application's X
// connection. The X server delivers events to a client in order, so the
// message reaches Qt behind every input event sent before. The native event
// filter sees it when Qt reads it and posts the answer: Qt hands the input
// read in the same turn to the widgets before it sends posted events, and a
// nested event loop (a message box opened by a click) sends posted events
// too, so the answer never waits for a box to close.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QGenericPlugin>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <QtGui/qguiapplication_platform.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/line_protocol.h"

namespace ferrox::e2e {
namespace {

using Words = std::vector<std::string>;

struct Failure {
  std::string reason;
};

[[noreturn]] void Fail(const std::string& reason) { throw Failure{reason}; }

std::string Num(long long v) { return std::to_string(v); }

std::string Hex(unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", v);
  return buf;
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

std::string Edges(const QRect& r) { return EdgesText(r.left(), r.top(), r.x() + r.width(), r.y() + r.height()); }

std::string Pair(int a, int b) { return Num(a) + "," + Num(b); }

long NumberArg(const Words& w, size_t i) {
  if (i >= w.size()) Fail("missing argument " + Num(static_cast<long long>(i)));
  char* end = nullptr;
  long v = std::strtol(w[i].c_str(), &end, 0);
  if (*end) Fail("not a number: " + w[i]);
  return v;
}

// ------------------------------------------------------------- the widgets

QWidget* Panel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("panel") && w->isVisible()) return w;
  return nullptr;
}

QWidget* RequirePanel() {
  QWidget* panel = Panel();
  if (!panel) Fail("no panel");
  return panel;
}

// The panel's Program decoder window while it is shown.
QWidget* ProgrammingWindow() {
  QWidget* panel = Panel();
  QWidget* w = panel ? panel->findChild<QWidget*>(QStringLiteral("programming"), Qt::FindDirectChildrenOnly) : nullptr;
  return w && w->isVisible() ? w : nullptr;
}

// A control of the panel, or of the Program decoder window while it is shown.
QWidget* Control(long id) {
  QWidget* c = RequirePanel()->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
  if (!c) {
    if (QWidget* programming = ProgrammingWindow())
      c = programming->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
  }
  if (!c) Fail("no control " + Num(id));
  return c;
}

template <typename T>
T* ControlAs(long id) {
  T* c = qobject_cast<T*>(Control(id));
  if (!c) Fail("control " + Num(id) + " is no " + T::staticMetaObject.className());
  return c;
}

// The standard class a control is, whatever subclass the program made of it.
std::string KindOf(const QWidget* w) {
  static const char* const kinds[] = {"QSlider",     "QLineEdit",   "QCheckBox", "QRadioButton",
                                      "QPushButton", "QGroupBox",   "QLabel"};
  for (const char* kind : kinds)
    if (w->inherits(kind)) return kind;
  return w->metaObject()->className();
}

std::string TextOf(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return Utf8(label->text());
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return Utf8(edit->text());
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return Utf8(button->text());
  if (auto* frame = qobject_cast<const QGroupBox*>(w)) return Utf8(frame->title());
  return "";
}

std::string FocusPolicyName(Qt::FocusPolicy p) {
  switch (p) {
    case Qt::NoFocus: return "none";
    case Qt::TabFocus: return "tab";
    case Qt::ClickFocus: return "click";
    case Qt::StrongFocus: return "strong";
    case Qt::WheelFocus: return "wheel";
  }
  return Num(p);
}

std::string AlignmentName(Qt::Alignment a) {
  std::string h = (a & Qt::AlignHCenter) ? "hcenter" : (a & Qt::AlignRight) ? "right" : "left";
  std::string v = (a & Qt::AlignVCenter) ? "vcenter" : (a & Qt::AlignBottom) ? "bottom" : "top";
  return h + "," + v;
}

std::string AlignmentOf(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return AlignmentName(label->alignment());
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return AlignmentName(edit->alignment());
  if (auto* frame = qobject_cast<const QGroupBox*>(w)) return AlignmentName(frame->alignment());
  return "-";
}

// The style option a QSlider paints itself with (QSlider::initStyleOption
// is protected; a member pointer taken in a subclass reaches it).
struct SliderOptions : QSlider {
  static QStyleOptionSlider Of(const QSlider* slider) {
    QStyleOptionSlider option;
    (slider->*&SliderOptions::initStyleOption)(&option);
    return option;
  }
};

// Message boxes shown now with that caption.
std::vector<QMessageBox*> Boxes(const std::string& caption) {
  std::vector<QMessageBox*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && Utf8(box->windowTitle()) == caption)
      found.push_back(box);
  return found;
}

// A message box button as a Windows program numbers it (IDOK, IDCANCEL, ...).
int ButtonId(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Ok: return 1;
    case QMessageBox::Cancel: return 2;
    case QMessageBox::Abort: return 3;
    case QMessageBox::Retry: return 4;
    case QMessageBox::Ignore: return 5;
    case QMessageBox::Yes: return 6;
    case QMessageBox::No: return 7;
    case QMessageBox::Close: return 8;
    case QMessageBox::Help: return 9;
    default: return 0;
  }
}

// Whether a modal window keeps input from the panel.
bool PanelBlocked(QWidget* panel) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal != panel;
}

// ------------------------------------------------------------- requests

std::string DoPanel(const Words&) {
  QWidget* p = RequirePanel();
  return "window=" + Hex(p->winId()) + " pid=" + Num(QCoreApplication::applicationPid());
}

std::string DoOpen(const Words&) {
  QWidget* p = Panel();
  return (p && p->isEnabled() && !PanelBlocked(p)) ? "1" : "0";
}

std::string DoWindow(const Words&) {
  QWidget* p = RequirePanel();
  QRect work = p->screen() ? p->screen()->availableGeometry() : QRect();
  QPoint origin = p->mapToGlobal(QPoint(0, 0));
  return "title=" + Escape(Utf8(p->windowTitle())) + " client=" + Pair(p->width(), p->height()) +
         " origin=" + Pair(origin.x(), origin.y()) + " min=" + Pair(p->minimumWidth(), p->minimumHeight()) +
         " max=" + Pair(p->maximumWidth(), p->maximumHeight()) + " flags=" + Hex(p->windowFlags().toInt()) +
         " qtwork=" + Edges(work) + " xid=" + Hex(p->winId()) +
         " dpr=" + Num(static_cast<long long>(p->devicePixelRatioF() * 100 + 0.5));
}

std::string DoChildren(const Words&) {
  std::string out;
  for (QObject* child : RequirePanel()->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) AddWord(out, Escape(Utf8(w->objectName())));
  return out;
}

std::string DoControl(const Words& a) {
  QWidget* c = Control(NumberArg(a, 1));
  auto* button = qobject_cast<QAbstractButton*>(c);
  return "class=" + KindOf(c) + " qclass=" + c->metaObject()->className() + " px=" + Edges(c->geometry()) +
         " window=" + Hex(c->window()->winId()) +
         " focus=" + FocusPolicyName(c->focusPolicy()) + " align=" + AlignmentOf(c) +
         " icon=" + Num(button && !button->icon().isNull()) + " visible=" + Num(c->isVisible()) +
         " enabled=" + Num(c->isEnabled()) + " text=" + Escape(TextOf(c));
}

std::string DoProgramming(const Words&) {
  QWidget* w = ProgrammingWindow();
  if (!w) Fail("no programming window");
  return "window=" + Hex(w->winId()) + " title=" + Escape(Utf8(w->windowTitle())) +
         " client=" + Pair(w->width(), w->height());
}

std::string DoText(const Words& a) { return Escape(TextOf(Control(NumberArg(a, 1)))); }

std::string DoCheck(const Words& a) { return Num(ControlAs<QAbstractButton>(NumberArg(a, 1))->isChecked()); }

// What a screen reader is told about a control: its accessible name and
// description, and its tooltip.
std::string DoAccessible(const Words& a) {
  QWidget* c = Control(NumberArg(a, 1));
  return "name=" + Escape(Utf8(c->accessibleName())) + " description=" + Escape(Utf8(c->accessibleDescription())) +
         " tooltip=" + Escape(Utf8(c->toolTip()));
}

std::string DoSlider(const Words&) {
  auto* s = ControlAs<QSlider>(1001);
  const QStyleOptionSlider option = SliderOptions::Of(s);
  const QRect thumb = s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, s);
  const QRect groove = s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, s);
  // Where the thumb's left edge must be for a drag to give each position:
  // QSlider maps the thumb's left edge over the groove less one thumb.
  const int span = groove.right() - thumb.width() + 1 - groove.x();
  std::string places;
  for (int v = s->minimum(); v <= s->maximum(); ++v)
    AddWord(places, Num(groove.x() + QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), v, span,
                                                                     option.upsideDown)),
            ',');
  return "pos=" + Num(s->value()) + " min=" + Num(s->minimum()) + " max=" + Num(s->maximum()) +
         " page=" + Num(s->pageStep()) + " line=" + Num(s->singleStep()) + " thumb=" + Edges(thumb) +
         " channel=" + Edges(groove) + " at=" + Pair(s->x(), s->y()) + " down=" + Num(s->isSliderDown()) +
         " places=" + places;
}

// Everything the panel shows that the user's actions change, in the fields
// of the Windows driver's answer.
std::string DoState(const Words&) {
  static const std::pair<const char*, long> checks[] = {
      {"f1", 1004}, {"f2", 1005}, {"f3", 1006}, {"f4", 1007}, {"fn", 1009}};
  static const long ports[] = {1032, 1033, 1037, 1038};
  std::string out;
  for (const auto& [name, id] : checks)
    AddWord(out, std::string(name) + "=" + Num(ControlAs<QAbstractButton>(id)->isChecked()));
  std::string selected;
  for (int i = 0; i < 4; ++i)
    if (ControlAs<QAbstractButton>(ports[i])->isChecked()) AddWord(selected, Num(i + 1), ',');
  AddWord(out, "com=" + (selected.empty() ? std::string("0") : selected));
  AddWord(out, "pos=" + Num(ControlAs<QSlider>(1001)->value()));
  AddWord(out, "speed=" + Escape(TextOf(Control(1002))));
  AddWord(out, "address=" + Escape(TextOf(Control(1018))));
  return out;
}

std::string DoFocus(const Words&) {
  QWidget* f = QApplication::focusWidget();
  QWidget* panel = Panel();
  if (!f) return "0";
  if (f == panel) return "panel";
  if (panel && f->parentWidget() == panel) return Escape(Utf8(f->objectName()));
  return "other:" + std::string(f->metaObject()->className());
}

std::string DoBoxes(const Words& a) { return Num(static_cast<long long>(Boxes(RestOf(a, 1)).size())); }

// The first box with that caption: its window, text, buttons (Windows
// numbers) and where each button lies in the box's window.
std::string DoBox(const Words& a) {
  std::vector<QMessageBox*> boxes = Boxes(RestOf(a, 1));
  if (boxes.empty()) Fail("no message box " + Escape(RestOf(a, 1)));
  QMessageBox* box = boxes.front();
  std::string ids, rects;
  for (QAbstractButton* b : box->buttons()) {
    int id = ButtonId(box->standardButton(b));
    if (!b->isVisible()) continue;
    AddWord(ids, Num(id), ',');
    AddWord(rects, std::string("b").append(Num(id)) + "=" + Edges(QRect(b->mapTo(box, QPoint(0, 0)), b->size())));
  }
  QWidget* panel = Panel();
  const char* modality = box->windowModality() == Qt::ApplicationModal ? "application"
                         : box->windowModality() == Qt::WindowModal  ? "window"
                                                                      : "none";
  return "count=" + Num(static_cast<long long>(boxes.size())) + " window=" + Hex(box->winId()) +
         " buttons=" + ids + " active=" + Num(box->isActiveWindow()) +
         " panel_enabled=" + Num(panel && panel->isEnabled() && !PanelBlocked(panel)) +
         " modality=" + modality + " parent=" + Num(box->parentWidget() != nullptr) + " " + rects +
         " text=" + Escape(Utf8(box->text()));
}

// fonts: "<id>=<family>,<height>,<weight>" of every control, in the terms
// of a Windows font (the height in pixels, negative for the character
// height; the weight 400 normal, 700 bold), so that one table check serves
// both programs.
std::string DoFonts(const Words&) {
  std::string out;
  for (QObject* child : RequirePanel()->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow()) continue;
    const QFont font = w->font();
    const int height = font.pixelSize() > 0 ? -font.pixelSize() : -qRound(font.pointSizeF() * 96 / 72);
    AddWord(out, Escape(Utf8(w->objectName())) + "=" + Escape(Utf8(font.family())) + "," + Num(height) + "," +
                     Num(font.weight()));
  }
  return out;
}

// textfit [program]: for each text that a control of the panel (or of the
// Program decoder window) draws, the pixels it needs in the control's own
// font beside the pixels that the style leaves it, in pixels of the screen:
// "<id>=<kind>,<need w>,<need h>,<ink top>,<ink bottom>,<room w>,<room h>,
// <text>". The ink is the rows of the text's cell that its letters colour,
// drawn as the control draws them: a cell may stand past the control where
// nothing is drawn (below a dash), an accent or a descender may not. The
// room is where the style puts the text: a check box's or option's
// contents beside the indicator, a push button's contents, a line edit's
// contents inside its text margins and the two pixels QLineEdit keeps, a
// label's contents rectangle (a label that breaks its lines does it at
// that width), a group box's frame less the label's indent on both sides,
// and a drop-down's edit field (every entry) a pixel in from each side.
// Image buttons and the slider draw no text.
struct Fit {
  const char* kind;
  QString text;
  int flags;     // as QPainter::drawText lays the text out
  QSizeF room;
};

void AddFits(QWidget* w, std::vector<Fit>& out) {
  QStyle* style = w->style();
  constexpr int kLine = Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop;
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty()) return;
    const int flags = int(label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
                      (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    out.push_back({"static", label->text(), flags, label->contentsRect().size()});
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (button->text().isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool check = qobject_cast<QCheckBox*>(w) != nullptr, radio = qobject_cast<QRadioButton*>(w) != nullptr;
    const QStyle::SubElement element = check ? QStyle::SE_CheckBoxContents
                                     : radio ? QStyle::SE_RadioButtonContents
                                             : QStyle::SE_PushButtonContents;
    out.push_back({check ? "check" : radio ? "option" : "push", button->text(), kLine,
                   style->subElementRect(element, &option, w).size()});
  } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
    if (frame->title().isEmpty()) return;
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.textAlignment = frame->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, w);
    const QRect box = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, w);
    const int indent = label.left() - box.left();
    out.push_back({"group", frame->title(), kLine, QSizeF(box.width() - 2 * indent, frame->height() - label.top())});
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (edit->text().isEmpty()) return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect room = style->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                           .marginsRemoved(edit->textMargins())
                           .adjusted(2, 0, -2, 0);
    out.push_back({"edit", edit->text(), Qt::AlignLeft | Qt::AlignTop, room.size()});
  } else if (auto* list = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                            .adjusted(1, 0, -1, 0);
    for (int i = 0; i < list->count(); ++i) out.push_back({"entry", list->itemText(i), kLine, field.size()});
  }
}

// "<need w>,<need h>,<ink top>,<ink bottom>" of the text in the control's
// font, in the screen's pixels (`ratio` of them to a pixel of the layout);
// a part of a pixel needed is a pixel.
std::string Needed(const QWidget* w, const Fit& f, qreal ratio) {
  const QFontMetricsF fm(w->font(), w);
  const QSizeF need = fm.boundingRect(QRectF(0, 0, f.room.width(), 1e6), f.flags, f.text).size();
  const QSize cell(int(std::ceil(std::max(need.width(), f.room.width()) * ratio)), int(std::ceil(need.height() * ratio)));
  int top = -1, bottom = 0;
  if (!cell.isEmpty()) {
    QImage picture(cell, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setFont(w->font());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, cell.width() / ratio, cell.height() / ratio), f.flags, f.text);
    painter.end();
    for (int y = 0; y < picture.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
      if (std::any_of(row, row + picture.width(), [](QRgb p) { return (p & 0xFFFFFF) != 0; })) {
        if (top < 0) top = y;
        bottom = y + 1;
      }
    }
  }
  if (top < 0) top = bottom = 0;
  const auto up = [ratio](qreal v) { return Num(static_cast<long long>(std::ceil(v * ratio - 1e-6))); };
  return up(need.width()) + "," + Num(cell.height()) + "," + Num(top) + "," + Num(bottom);
}

std::string DoTextFit(const Words& a) {
  QWidget* window = RequirePanel();
  if (a.size() > 1) {
    if (a[1] != "program") Fail("textfit takes nothing or \"program\"");
    window = ProgrammingWindow();
    if (!window) Fail("no programming window");
  }
  const qreal ratio = window->devicePixelRatioF();
  const auto down = [ratio](qreal v) { return Num(static_cast<long long>(std::floor(v * ratio + 1e-6))); };
  std::string out;
  for (QObject* child : window->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow() || !w->isVisible()) continue;
    std::vector<Fit> fits;
    AddFits(w, fits);
    for (const Fit& f : fits)
      AddWord(out, Escape(Utf8(w->objectName())) + "=" + f.kind + "," + Needed(w, f, ratio) + "," +
                       down(f.room.width()) + "," + down(f.room.height()) + "," + Escape(Utf8(f.text)));
  }
  return out;
}

// ticks: the slider positions that carry a tick mark, as the style draws
// them: from the minimum every tick interval (when none is set, every
// single step, or every page where steps would crowd).
std::string DoTicks(const Words&) {
  auto* s = ControlAs<QSlider>(1001);
  if (s->tickPosition() == QSlider::NoTicks) return "none";
  const QStyleOptionSlider option = SliderOptions::Of(s);
  const int available = s->style()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &option, s);
  int interval = s->tickInterval();
  if (interval <= 0) {
    interval = s->singleStep();
    if (QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), interval, available) -
            QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), 0, available) <
        3)
      interval = s->pageStep();
  }
  if (interval <= 0) interval = 1;
  // The Fusion style's walk: a tick one past the maximum is drawn at it.
  std::string out;
  for (long v = s->minimum(); v <= long(s->maximum()) + 1; v += interval) {
    if (v == long(s->maximum()) + 1 && interval == 1) break;
    AddWord(out, Num(std::min<long>(v, s->maximum())), ',');
  }
  return out;
}

// boxicon <caption>: the standard icon the first box with that caption
// shows (question, warning, error, information, none).
std::string DoBoxIcon(const Words& a) {
  std::vector<QMessageBox*> boxes = Boxes(RestOf(a, 1));
  if (boxes.empty()) Fail("no message box " + Escape(RestOf(a, 1)));
  switch (boxes.front()->icon()) {
    case QMessageBox::Question: return "icon=question";
    case QMessageBox::Warning: return "icon=warning";
    case QMessageBox::Critical: return "icon=error";
    case QMessageBox::Information: return "icon=information";
    case QMessageBox::NoIcon: return "icon=none";
  }
  return "icon=other";
}

// The X windows of the program that are shown now: the panel and its boxes.
std::string DoWindows(const Words&) {
  std::string out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->testAttribute(Qt::WA_WState_Created)) AddWord(out, Hex(w->winId()));
  return out;
}

// ------------------------------------------------------------- the probe

class Probe final : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit Probe(const QByteArray& socketPath) {
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (listenFd_ < 0 || static_cast<size_t>(socketPath.size()) >= sizeof address.sun_path) {
      qWarning("ferroxprobe: cannot listen on %s", socketPath.constData());
      return;
    }
    std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    unlink(address.sun_path);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 4) != 0) {
      qWarning("ferroxprobe: cannot listen on %s: %s", socketPath.constData(), std::strerror(errno));
      return;
    }
    socketPath_ = socketPath;
    listener_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(listener_, &QSocketNotifier::activated, this, [this] { Accept(); });
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  ~Probe() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    for (auto& [fd, client] : clients_) close(fd);
    if (listenFd_ >= 0) close(listenFd_);
    if (!socketPath_.isEmpty()) unlink(socketPath_.constData());
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !fenceAtom_) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    auto* cm = reinterpret_cast<xcb_client_message_event_t*>(event);
    if (cm->type != fenceAtom_) return false;
    const uint32_t serial = cm->data.data32[0];
    // Posted: it runs after the input that Qt read before this message.
    QMetaObject::invokeMethod(this, [this, serial] { FinishFence(serial); }, Qt::QueuedConnection);
    return true;
  }

 private:
  struct Client {
    QSocketNotifier* notifier = nullptr;
    std::string pending;
  };

  void Accept() {
    for (;;) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      auto client = std::make_unique<Client>();
      client->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(client->notifier, &QSocketNotifier::activated, this, [this, fd] { Read(fd); });
      clients_[fd] = std::move(client);
    }
  }

  void Drop(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    it->second->notifier->setEnabled(false);
    it->second->notifier->deleteLater();
    clients_.erase(it);
    for (auto f = fences_.begin(); f != fences_.end();) f = f->second == fd ? fences_.erase(f) : std::next(f);
    close(fd);
  }

  void Read(int fd) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        clients_.at(fd)->pending.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Drop(fd);  // end of input or an error
      return;
    }
    for (;;) {
      auto it = clients_.find(fd);
      if (it == clients_.end()) return;
      size_t end = it->second->pending.find('\n');
      if (end == std::string::npos) return;
      std::string line = it->second->pending.substr(0, end);
      it->second->pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Handle(fd, line);
    }
  }

  void Send(int fd, const std::string& answer) {
    std::string line = answer + "\n";
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 5000) <= 0) return;
      } else {
        return;
      }
    }
  }

  void Handle(int fd, const std::string& line) {
    Words words = SplitWords(line);
    if (words.empty()) return;
    if (words[0] == "fence") {
      StartFence(fd);
      return;
    }
    std::string answer;
    try {
      std::string result = Dispatch(words);
      answer = result.empty() ? "ok" : "ok " + result;
    } catch (const Failure& f) {
      answer = "err " + f.reason;
    }
    Send(fd, answer);
  }

  static std::string Dispatch(const Words& w) {
    struct Request {
      const char* name;
      std::string (*run)(const Words&);
    };
    static const Request requests[] = {
        {"panel", DoPanel},        // the panel's X window, once it is shown
        {"open", DoOpen},          // 1 while the panel is shown and takes input
        {"window", DoWindow},      // title, size, flags, place on the screen
        {"children", DoChildren},  // the panel's controls, in order
        {"control", DoControl},    // control <id>: kind, rectangle, focus policy, text
        {"text", DoText},          // text <id>
        {"progwindow", DoProgramming},  // the Program decoder window while it is shown
        {"check", DoCheck},        // check <id>
        {"slider", DoSlider},      // position, range, steps, thumb and groove, drag places
        {"accessible", DoAccessible},  // accessible <id>: name, description, tooltip
        {"state", DoState},        // ticks, port, slider, speed box, address
        {"focus", DoFocus},        // the control with the keyboard focus
        {"boxes", DoBoxes},        // boxes <caption>: how many are shown
        {"box", DoBox},            // box <caption>: text, buttons and where they are
        {"windows", DoWindows},    // the program's shown X windows
        {"fonts", DoFonts},        // every control's font family, height and weight
        {"textfit", DoTextFit},    // textfit [program]: each control's text beside the room it has
        {"ticks", DoTicks},        // the slider positions with a tick mark
        {"boxicon", DoBoxIcon},    // boxicon <caption>: the icon a message box shows
    };
    for (const Request& r : requests)
      if (w[0] == r.name) return r.run(w);
    Fail("unknown request " + Escape(w[0]));
  }

  // Sends the fence message; FinishFence answers. With no panel window
  // there is nothing left to wait for.
  void StartFence(int fd) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    QWidget* panel = Panel();
    if (!x11) {
      Send(fd, "err the program does not run on X11");
      return;
    }
    if (!panel) {
      Send(fd, "ok gone");
      return;
    }
    xcb_connection_t* connection = x11->connection();
    if (!fenceAtom_) {
      static const char name[] = "_FERROX_E2E_FENCE";
      xcb_intern_atom_reply_t* reply =
          xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
      if (!reply) {
        Send(fd, "err cannot intern the fence atom");
        return;
      }
      fenceAtom_ = reply->atom;
      std::free(reply);
    }
    const uint32_t serial = nextFence_++;
    fences_[serial] = fd;
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(panel->winId());
    event.type = fenceAtom_;
    event.data.data32[0] = serial;
    // No event mask: the server sends it to the window's creator, this
    // program.
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
  }

  void FinishFence(uint32_t serial) {
    auto it = fences_.find(serial);
    if (it == fences_.end()) return;
    int fd = it->second;
    fences_.erase(it);
    Send(fd, "ok");
  }

  int listenFd_ = -1;
  QByteArray socketPath_;
  QSocketNotifier* listener_ = nullptr;
  std::map<int, std::unique_ptr<Client>> clients_;
  std::map<uint32_t, int> fences_;  // fence serial -> the client waiting for it
  uint32_t nextFence_ = 1;
  xcb_atom_t fenceAtom_ = 0;
};

}  // namespace

class ProbePlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ferroxprobe.json")

 public:
  // Qt keeps the object and deletes it with the application.
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("ferroxprobe"), Qt::CaseInsensitive) != 0) return nullptr;
    const QByteArray path = qgetenv("FERROX_PROBE_SOCKET");
    if (path.isEmpty()) {
      qWarning("ferroxprobe: FERROX_PROBE_SOCKET names no socket");
      return nullptr;
    }
    return new Probe(path);
  }
};

}  // namespace ferrox::e2e

#include "ferrox_probe.moc"
