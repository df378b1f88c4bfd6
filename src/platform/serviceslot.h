#pragma once
// Holder of one installable service: the installed implementation, or a default one.
#include <atomic>

namespace wdorn {

template <class Service>
class ServiceSlot {
public:
    Service &get()
    {
        Service *s = m_installed.load();
        return s ? *s : m_default;
    }
    void install(Service *service) { m_installed.store(service); }
    bool installed() const { return m_installed.load() != nullptr; }

private:
    Service m_default;
    std::atomic<Service *> m_installed{nullptr};
};

} // namespace wdorn
