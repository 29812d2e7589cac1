#pragma once

#include <QString>
#include <functional>

struct ca_context;

// Plays desktop sounds through libcanberra: events of the freedesktop sound theme ("bell",
// "message-new-instant", ...) and sound files. Main thread.
class SoundPlayer
{
public:
    static SoundPlayer *sharedInstance();

    // True when the sound was handed to the sound system.
    bool playEvent(const QString &eventId, const QString &description = {});
    bool playFile(const QString &path);

    // Tests replace the sound system with a recorder; a null backend restores libcanberra.
    // kind is "event" or "file", value the event id or the path.
    using Backend = std::function<bool(const QString &kind, const QString &value)>;

private:
    friend struct SoundPlayerTestAccess;
    SoundPlayer() = default;
    ~SoundPlayer();
    ca_context *context();

    Backend m_backend;
    ca_context *m_context = nullptr;
    bool m_contextFailed = false;
};
