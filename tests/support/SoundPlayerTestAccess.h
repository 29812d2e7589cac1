#pragma once

#include "platform/SoundPlayer.h"

struct SoundPlayerTestAccess
{
    static void setBackend(SoundPlayer *c, SoundPlayer::Backend backend) { c->m_backend = std::move(backend); }
};
