// The panel's texts in the language in use, with the program's own German
// catalogue: translated where they are made, English word for word without
// a catalogue.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "ferrox_version.h"
#include "language/translate.h"
#include "panel/control_ids.h"
#include "panel/layout.h"
#include "panel/panel_events.h"

namespace ferrox {
namespace {

struct NoLine final : SerialPlatform {
  std::unique_ptr<SerialPort> Open(const std::string&) override { return nullptr; }
  void ShowPortFailure() override {}
};

// The boxes and notices the panel shows.
struct ShownPanel final : PanelView {
  bool IsChecked(int) override { return false; }
  void SetText(int, const std::string&) override {}
  bool SpeedBoxReportsWrites() const override { return false; }
  int ShowMessage(const PanelMessage& message) override {
    boxes.push_back(std::string(message.caption) + " | " + message.text);
    return kMessageCancel;
  }
  bool OpenWebPage(const char*) override { return false; }
  void EndPanel() override {}
  void Notice(const std::string& text) override { notices.push_back(text); }
  std::vector<std::string> boxes, notices;
};

// The title, the Function box, two accessible names, the Exit and Internet
// boxes, the refusal notice and the P50X menu item.
struct Shown {
  std::string title, function, addressName, directionName, exitBox, webBox, refused, p50x;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
    for (const std::string* text : {&s.title, &s.function, &s.addressName, &s.directionName, &s.exitBox, &s.webBox,
                                    &s.refused, &s.p50x})
      out << "\n  \"" << *text << "\"";
    return out;
  }
};

Shown WhatThePanelShows() {
  LocoState state;
  NoLine platform;
  SerialLink link(platform);
  ShownPanel view;
  PanelContext panel{state, link, view};
  ControlClicked(panel, IDC_EXIT);
  ControlClicked(panel, IDC_INTERNET);
  LocoRefusedByBox(panel, state.Address());
  return {PanelTitle(),
          ShownText(*FindControl(IDC_FUNCTION)),
          AccessibleName(IDC_ADDRESS, " 3"),
          AccessibleName(IDC_DIRECTION, ""),
          view.boxes.at(0),
          view.boxes.at(1),
          view.notices.at(0),
          LineModeText(LineMode::P50X)};
}

class PanelLanguageTest : public ::testing::Test {
 protected:
  void TearDown() override { UseLanguage({}, {}); }
};

TEST_F(PanelLanguageTest, InGermanEveryTextIsTranslatedWhereItIsMade) {
  std::ifstream in(FERROX_GERMAN_CATALOGUE, std::ios::binary);
  const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
  const std::vector<CatalogueSource> catalogues = {{"de", {bytes.data(), bytes.size()}}};
  ASSERT_EQ(UseLanguage(std::vector<std::string>{"de-DE"}, catalogues), "de");
  const Shown german = {std::string("Ferrox v.") + FERROX_VERSION + " für die Intellibox",
                        "Funktion",
                        "Decoderadresse 3",
                        "Richtung wechseln",
                        "Sind Sie sicher? | Ferrox beenden?",
                        "Fehler beim Verbinden mit dem Internet... | Bitte prüfen Sie Ihre Internetverbindung...",
                        "Die Zentrale hat Lok 1 abgewiesen: ein anderes Gerät hält sie. Geben Sie sie dort frei, um "
                        "sie vom Pult aus zu fahren.",
                        "P50X (126 Fahrstufen, liest die Zentrale mit)"};
  EXPECT_EQ(WhatThePanelShows(), german);
}

TEST_F(PanelLanguageTest, WithoutACatalogueTheTextsAreTheEnglishOnes) {
  const Shown english = {kPanelWindow.title,
                         "Function",
                         "Decoder address 3",
                         "Change Direction",
                         "Are you sure? | Exit Ferrox?",
                         "Error connecting to the Internet... | Please check your internet connection...",
                         "The command station refused locomotive 1: another device holds it. Release it there to "
                         "drive it from the panel.",
                         "P50X (126 steps, reads the command station)"};
  EXPECT_EQ(WhatThePanelShows(), english);
}

}  // namespace
}  // namespace ferrox
