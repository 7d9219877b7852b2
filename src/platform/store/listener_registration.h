#pragma once

#include <memory>

namespace cloud {

namespace detail {
struct ListenerState;
}

// Keeps a live stream going. remove() (or destroying the registration) stops
// it; no callback runs after that.
class [[nodiscard]] ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::shared_ptr<detail::ListenerState> state);
    ~ListenerRegistration();
    ListenerRegistration(ListenerRegistration&& other) noexcept;
    ListenerRegistration& operator=(ListenerRegistration&& other) noexcept;
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;

    void remove();
    bool isActive() const;

private:
    std::shared_ptr<detail::ListenerState> state_;
};

}  // namespace cloud
