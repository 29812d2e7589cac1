#pragma once

#include <QString>
#include <functional>

// Plays event sounds through libcanberra: by freedesktop sound-theme event id ("bell",
// "complete", ...) or from a file. Main thread.
class SoundPlayer
{
public:
    static SoundPlayer *sharedInstance();

    // Plays the sound of a sound-theme event id; false when it could not be started.
    bool playEvent(const QString &eventId, const QString &description = {});
    // Plays a sound file; false when it could not be started.
    bool playFile(const QString &path);

    // Replaces playing (kind "event" or "file", value the id or path); tests record with it.
    // An empty backend restores libcanberra.
    using Backend = std::function<bool(const QString &kind, const QString &value)>;
    void setBackend(Backend b);

private:
    SoundPlayer() = default;
    bool play(const QString &kind, const QString &value, const QString &description);

    Backend m_backend;
    struct ca_context *m_context = nullptr;
    bool m_contextFailed = false;
};
