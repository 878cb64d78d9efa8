#include "firebase_app/breadcrumbs.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace firebase {
namespace {

// Constant-initialised and trivially destructible: it exists before any line
// is logged and stays readable until the process is gone.
BreadcrumbRing ring;

}  // namespace

const BreadcrumbRing& Breadcrumbs() { return ring; }

void RecordBreadcrumb(const char* line, int length) {
  const uint64_t number =
      ring.lines_written.load(std::memory_order_relaxed) + 1;
  BreadcrumbSlot& slot = ring.slots[(number - 1) % kBreadcrumbCount];
  const auto kept =
      static_cast<uint32_t>(std::clamp(length, 0, kBreadcrumbTextSize - 1));
  // An exchange rather than a store and a fence (which ThreadSanitizer
  // cannot follow): its acquire half keeps the text's writes after it.
  slot.begin.exchange(number, std::memory_order_acq_rel);
  std::memcpy(slot.text, line, kept);
  slot.text[kept] = '\0';
  slot.length = kept;
  slot.end.store(number, std::memory_order_release);
  ring.lines_written.store(number, std::memory_order_release);
}

std::vector<std::string> BreadcrumbLines(const BreadcrumbRing& copy) {
  std::vector<std::pair<uint64_t, const BreadcrumbSlot*>> whole;
  for (const BreadcrumbSlot& slot : copy.slots) {
    const uint64_t begin = slot.begin.load(std::memory_order_relaxed);
    if (begin != 0 && begin == slot.end.load(std::memory_order_relaxed) &&
        slot.length < kBreadcrumbTextSize) {
      whole.emplace_back(begin, &slot);
    }
  }
  std::sort(whole.begin(), whole.end());
  std::vector<std::string> lines;
  lines.reserve(whole.size());
  for (const auto& [number, slot] : whole) {
    lines.emplace_back(slot->text, slot->length);
  }
  return lines;
}

}  // namespace firebase
