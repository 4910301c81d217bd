#pragma once
// The system's on-device language model. Linux has none, so the program's backend always
// answers "not eligible"; the provider factory then refuses the on-device selection with the
// sentence below, and the settings never fall back to it.

#include <QString>

#include <optional>

namespace kv {

class OnDeviceModel {
public:
    enum class Availability { available, deviceNotEligible, notEnabled, unavailable };
    virtual ~OnDeviceModel() = default;
    virtual Availability availability() const = 0;
};

class UnavailableOnDeviceModel final : public OnDeviceModel {
public:
    Availability availability() const override { return Availability::deviceNotEligible; }
};

// The sentence for an unavailable model; nothing when it is available.
std::optional<QString> onDeviceUnavailableMessage(OnDeviceModel::Availability availability);

} // namespace kv
