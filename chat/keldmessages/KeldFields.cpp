#include "keldmessages/KeldFields.h"

namespace keld_fields {

namespace {
// Enough for every base a place in the catalogue starts from; beyond it objects declare for real.
constexpr std::size_t kKnownTables = 8;
} // namespace

std::shared_ptr<const message_serializer::layout>
declared_table::lookup(const std::shared_ptr<const message_serializer::layout>& base)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [known_base, extended] : known_) {
        if (known_base == base) {
            return extended;
        }
    }
    return nullptr;
}

void declared_table::remember(std::shared_ptr<const message_serializer::layout> base,
                              std::shared_ptr<const message_serializer::layout> extended)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : known_) {
        if (entry.first == base) {
            return;
        }
    }
    if (known_.size() < kKnownTables) {
        known_.emplace_back(base, extended);
    }
    if (!first_ready_.load(std::memory_order_relaxed)) {
        first_ = entry(std::move(base), std::move(extended));
        first_ready_.store(true, std::memory_order_release);
    }
}

} // namespace keld_fields
