#include "tests/e2e/harness/screen_check.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ferrox::e2e {

std::string ToString(Pixel p) {
  return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

int Distance(Pixel a, Pixel b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

Image::Image(int width, int height, Pixel fill)
    : width_(width), height_(height), rgb_(static_cast<size_t>(width) * height * 3) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) Set(x, y, fill);
}

Pixel Image::At(int x, int y) const {
  size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
  return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

void Image::Set(int x, int y, Pixel p) {
  size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
  rgb_[i] = static_cast<uint8_t>(p.r);
  rgb_[i + 1] = static_cast<uint8_t>(p.g);
  rgb_[i + 2] = static_cast<uint8_t>(p.b);
}

Image Image::FromPpm(const std::string& bytes) {
  // "P6", width, height, maximum value, each after white space (and
  // perhaps a comment), then one white space byte and the samples.
  size_t at = 0;
  auto skipSpace = [&] {
    while (at < bytes.size()) {
      if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else {
        break;
      }
    }
  };
  auto number = [&] {
    skipSpace();
    size_t start = at;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at == start)
      throw std::runtime_error("PPM: a number expected at byte " + std::to_string(start));
    return std::stoi(bytes.substr(start, at - start));
  };
  if (bytes.compare(0, 2, "P6") != 0) throw std::runtime_error("not a binary PPM (P6)");
  at = 2;
  int width = number(), height = number(), maximum = number();
  if (maximum != 255)
    throw std::runtime_error("PPM with " + std::to_string(maximum) + " as maximum, not 255");
  ++at;  // the one white space byte before the samples
  size_t size = static_cast<size_t>(width) * height * 3;
  if (width <= 0 || height <= 0 || bytes.size() - at < size)
    throw std::runtime_error("PPM of " + std::to_string(width) + "x" + std::to_string(height) +
                             " cut short");
  Image image;
  image.width_ = width;
  image.height_ = height;
  image.rgb_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return image;
}

Image Image::Load(const std::string& path) {
  char name[] = "/tmp/ferrox-image-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("no temporary file for " + path);
  close(fd);
  std::string output;
  int code = Run({"convert", path, "-depth", "8", std::string("ppm:") + name}, {}, 30s, &output);
  std::ifstream in(name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  unlink(name);
  if (code != 0)
    throw std::runtime_error("convert cannot read " + path + " (" + std::to_string(code) +
                             "): " + output);
  try {
    return FromPpm(bytes.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

Image CaptureScreen(const std::string& display, const std::string& path) {
  std::error_code ignored;  // import says so if the folder cannot be made
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::string output;
  int code = Run({"import", "-window", "root", path}, {{"DISPLAY", display}}, 30s, &output);
  if (code != 0)
    throw std::runtime_error("import cannot take the screen of " + display + " (" +
                             std::to_string(code) + "): " + output);
  return Image::Load(path);
}

Image CaptureSteadyScreen(const std::string& display, const std::string& path, Millis timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  Image last = CaptureScreen(display, path);
  for (;;) {
    std::this_thread::sleep_for(100ms);
    Image next = CaptureScreen(display, path);
    if (next == last || std::chrono::steady_clock::now() >= end) return next;
    last = std::move(next);
  }
}

std::vector<Rect> HiddenParts(std::span<const Rect> inCreationOrder, size_t index) {
  const Rect& self = inCreationOrder[index];
  std::vector<Rect> hidden;
  for (size_t i = 0; i < inCreationOrder.size(); ++i) {
    const Rect& other = inCreationOrder[i];
    if (i == index || !other.Overlaps(self) || self.Inside(other)) continue;
    if (i > index || other.Inside(self)) hidden.push_back(other);
  }
  return hidden;
}

namespace {

// The screen pixels of the visible part of `area`, clipped to the client
// area and to the picture.
template <typename F>
void ForEachVisible(const Image& screen, const PanelPlace& place, const Area& area, F f) {
  Rect clip = {std::max(area.rect.left, 0), std::max(area.rect.top, 0),
               std::min(area.rect.right, place.width), std::min(area.rect.bottom, place.height)};
  for (int y = clip.top; y < clip.bottom; ++y) {
    for (int x = clip.left; x < clip.right; ++x) {
      if (std::any_of(area.hidden.begin(), area.hidden.end(),
                      [&](const Rect& h) { return h.Contains(x, y); }))
        continue;
      int sx = place.origin.x + x, sy = place.origin.y + y;
      if (sx < 0 || sy < 0 || sx >= screen.width() || sy >= screen.height()) continue;
      f(screen.At(sx, sy));
    }
  }
}

uint32_t Key(Pixel p) { return uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | uint32_t(p.b); }
Pixel FromKey(uint32_t k) { return {int(k >> 16 & 0xFF), int(k >> 8 & 0xFF), int(k & 0xFF)}; }

// How often each colour occurs in an area.
class Histogram {
 public:
  void Add(Pixel p) {
    ++counts_[Key(p)];
    ++total_;
  }
  int total() const { return total_; }
  int Near(Pixel colour, int tolerance) const {
    int n = 0;
    for (const auto& [key, count] : counts_)
      if (Distance(FromKey(key), colour) <= tolerance) n += count;
    return n;
  }
  // The colour nearest to `colour` among those not within `tolerance` of
  // `except`.
  std::optional<Pixel> Nearest(Pixel colour, Pixel except, int tolerance) const {
    std::optional<Pixel> best;
    for (const auto& [key, count] : counts_) {
      Pixel p = FromKey(key);
      if (Distance(p, except) <= tolerance) continue;
      if (!best || Distance(p, colour) < Distance(*best, colour)) best = p;
    }
    return best;
  }
  // "639 x 49,48,49, 106 x 255,255,255, ...": the most frequent colours.
  std::string Commonest(size_t n) const {
    std::vector<std::pair<int, uint32_t>> order;
    for (const auto& [key, count] : counts_) order.push_back({count, key});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::string out;
    for (size_t i = 0; i < order.size() && i < n; ++i)
      out += (i ? ", " : "") + std::to_string(order[i].first) + " x " +
             ToString(FromKey(order[i].second));
    return out;
  }

 private:
  std::map<uint32_t, int> counts_;
  int total_ = 0;
};

int Percent(double share) { return static_cast<int>(share * 100 + 0.5); }

}  // namespace

std::string CheckColours(const Image& screen, const PanelPlace& place, const ControlLook& look,
                         const ColourRules& rules) {
  Histogram seen;
  ForEachVisible(screen, place, look.area, [&](Pixel p) { seen.Add(p); });
  if (seen.total() == 0) return look.name + ": nothing of it is visible on the screen";

  std::vector<std::string> faults;
  int background = seen.Near(look.background, rules.tolerance);
  if (background <= rules.backgroundShare * seen.total())
    faults.push_back("background " + ToString(look.background) + " covers " +
                     std::to_string(Percent(double(background) / seen.total())) + "% of its " +
                     std::to_string(seen.total()) + " visible pixels (needs over " +
                     std::to_string(Percent(rules.backgroundShare)) + "%)");
  if (look.showsText) {
    int text = seen.Near(look.text, rules.tolerance);
    if (text < rules.textPixels) {
      std::optional<Pixel> nearest = seen.Nearest(look.text, look.background, rules.tolerance);
      faults.push_back("text colour " + ToString(look.text) + " not found (" +
                       std::to_string(text) + " pixels within " + std::to_string(rules.tolerance) +
                       ", needs " + std::to_string(rules.textPixels) + "); nearest " +
                       (nearest ? ToString(*nearest) : "none but the background"));
    }
  }
  if (faults.empty()) return "";
  std::string out = look.name + ":";
  for (const std::string& f : faults) out += " " + f + ";";
  return out + " seen: " + seen.Commonest(5);
}

std::string CheckPlain(const Image& screen, const PanelPlace& place, const std::string& name,
                       const Area& area, Pixel colour, int tolerance) {
  Histogram seen, others;
  ForEachVisible(screen, place, area, [&](Pixel p) {
    seen.Add(p);
    if (Distance(p, colour) > tolerance) others.Add(p);
  });
  if (seen.total() == 0) return name + ": nothing of it is visible on the screen";
  if (others.total() == 0) return "";
  return name + ": " + std::to_string(others.total()) + " of its " + std::to_string(seen.total()) +
         " pixels are not " + ToString(colour) + ": " + others.Commonest(5);
}

std::string CheckPicture(const Image& screen, const PanelPlace& place, const std::string& name,
                         const Rect& rect, const Image& picture, const std::string& pictureName,
                         const PictureRules& rules) {
  const int total = picture.width() * picture.height();
  if (total == 0) return name + ": " + pictureName + " is empty";
  // The centred position, in screen pixels.
  const int left = place.origin.x + rect.left + (rect.width() - picture.width()) / 2;
  const int top = place.origin.y + rect.top + (rect.height() - picture.height()) / 2;
  int best = -1, bestDx = 0, bestDy = 0;
  for (int dy = -rules.search; dy <= rules.search; ++dy) {
    for (int dx = -rules.search; dx <= rules.search; ++dx) {
      int matches = 0;
      for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
          int sx = left + dx + x, sy = top + dy + y;
          // Only the button's own pixels can show its picture.
          if (!rect.Contains(sx - place.origin.x, sy - place.origin.y)) continue;
          if (sx < 0 || sy < 0 || sx >= screen.width() || sy >= screen.height()) continue;
          if (Distance(screen.At(sx, sy), picture.At(x, y)) <= rules.tolerance) ++matches;
        }
      }
      if (matches > best) {
        best = matches;
        bestDx = dx;
        bestDy = dy;
      }
    }
  }
  double share = double(best) / total;
  if (share >= rules.share) return "";
  auto signedText = [](int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%+d", v);
    return std::string(text);
  };
  Histogram seen;
  ForEachVisible(screen, place, Area{rect, {}}, [&](Pixel p) { seen.Add(p); });
  return name + ": " + pictureName + " (" + std::to_string(picture.width()) + "x" +
         std::to_string(picture.height()) + ") not shown: at best " +
         std::to_string(Percent(share)) + "% of its pixels match (offset " + signedText(bestDx) +
         "," + signedText(bestDy) + " from the centre; needs " +
         std::to_string(Percent(rules.share)) + "%); the button shows " + seen.Commonest(4);
}

}  // namespace ferrox::e2e
