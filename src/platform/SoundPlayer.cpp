#include "SoundPlayer.h"

#include <canberra.h>

SoundPlayer *SoundPlayer::sharedInstance()
{
    static SoundPlayer *player = new SoundPlayer;
    return player;
}

bool SoundPlayer::playEvent(const QString &eventId, const QString &description)
{
    return play(QStringLiteral("event"), eventId, description);
}

bool SoundPlayer::playFile(const QString &path) { return play(QStringLiteral("file"), path, QString()); }

void SoundPlayer::setBackend(Backend b) { m_backend = std::move(b); }

bool SoundPlayer::play(const QString &kind, const QString &value, const QString &description)
{
    if (value.isEmpty())
        return false;
    if (m_backend)
        return m_backend(kind, value);
    if (!m_context && !m_contextFailed) {
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            m_contextFailed = true;
        } else {
            ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Halvexo", CA_PROP_APPLICATION_ID,
                "com.tessivo.Halvexo", nullptr);
        }
    }
    if (!m_context)
        return false;
    const QByteArray text = value.toUtf8();
    const QByteArray about = description.toUtf8();
    const char *property = kind == QLatin1String("file") ? CA_PROP_MEDIA_FILENAME : CA_PROP_EVENT_ID;
    int result;
    if (about.isEmpty())
        result = ca_context_play(m_context, 0, property, text.constData(), nullptr);
    else
        result = ca_context_play(
            m_context, 0, property, text.constData(), CA_PROP_EVENT_DESCRIPTION, about.constData(), nullptr);
    return result == CA_SUCCESS;
}
