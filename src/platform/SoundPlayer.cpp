#include "SoundPlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <alsa/asoundlib.h>
#include <canberra.h>

namespace {
// ALSA's own complaints (no sound card, no "default" device) would land in the log, which is
// standard error; the failed play says enough.
void dropAlsaError(const char *, int, const char *, int, const char *, ...) { }
} // namespace

SoundPlayer *SoundPlayer::sharedInstance()
{
    static SoundPlayer *player = new SoundPlayer; // lives until exit, like the sound server
    return player;
}

SoundPlayer::~SoundPlayer()
{
    if (m_context)
        ca_context_destroy(m_context);
}

ca_context *SoundPlayer::context()
{
    if (m_context || m_contextFailed)
        return m_context;
    snd_lib_error_set_handler(dropAlsaError);
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        m_contextFailed = true;
        return nullptr;
    }
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, name.isEmpty() ? "Halvexo" : name.constData(),
        CA_PROP_APPLICATION_ID, "halvexo", CA_PROP_APPLICATION_ICON_NAME, "halvexo", nullptr);
    return m_context;
}

bool SoundPlayer::playEvent(const QString &eventId, const QString &description)
{
    if (eventId.isEmpty())
        return false;
    if (m_backend)
        return m_backend(QStringLiteral("event"), eventId);
    ca_context *c = context();
    if (!c)
        return false;
    const QByteArray id = eventId.toUtf8();
    const QByteArray text = (description.isEmpty() ? eventId : description).toUtf8();
    return ca_context_play(c, 0, CA_PROP_EVENT_ID, id.constData(), CA_PROP_EVENT_DESCRIPTION, text.constData(),
               nullptr)
        == CA_SUCCESS;
}

bool SoundPlayer::playFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (m_backend)
        return m_backend(QStringLiteral("file"), path);
    if (!QFileInfo(path).isFile())
        return false;
    ca_context *c = context();
    if (!c)
        return false;
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    return ca_context_play(c, 0, CA_PROP_MEDIA_FILENAME, file.constData(), nullptr) == CA_SUCCESS;
}
