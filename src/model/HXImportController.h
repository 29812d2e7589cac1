#pragma once

#include <atomic>

// The process-wide flag of a running import. While it is set, scans attach no sidebar
// header when their kind is set and derived getters that read other records keep their
// caches.
class HXImportController
{
public:
    static HXImportController *sharedInstance();

    bool isDoingAnImport() const { return m_isDoingAnImport.load(); }
    void setIsDoingAnImport(bool value) { m_isDoingAnImport.store(value); }

private:
    HXImportController() = default;
    std::atomic<bool> m_isDoingAnImport { false };
};
