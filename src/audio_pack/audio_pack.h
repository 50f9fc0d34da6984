#pragma once
// The offline audio library: status, pack installation, download, track reading and the
// removal of what interrupted operations leave.

#include "audio_pack/context.h"
#include "audio_pack/download.h"
#include "audio_pack/extract.h"
#include "audio_pack/guard.h"
#include "audio_pack/import.h"
#include "audio_pack/leftovers.h"
#include "audio_pack/progress.h"
#include "audio_pack/read_track.h"
#include "audio_pack/status.h"
