#pragma once

// Persistence of an object's state in a stream (a console document keeps one stream per
// snap-in).

#include "platform/mmc/stream.h"

struct IPersistStreamInit : IUnknown {
    static constexpr IID iid = platform::MakeGuid("FC2B56D5-DFB9-4BF3-85A6-3C05AB5A2A41");

    /// The class id under which the state can be restored.
    virtual HRESULT GetClassID(CLSID* classId) = 0;
    /// S_OK when the state changed since the last Load or Save that cleared the mark, else S_FALSE.
    virtual HRESULT IsDirty() = 0;
    /// Restores the state from `stream`, read from its current position.
    virtual HRESULT Load(IStream* stream) = 0;
    /// Writes the state at the stream's current position; clears the changed mark when
    /// `clearDirty` is true.
    virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
    /// The largest number of bytes Save may write.
    virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;
    /// Starts from a fresh state instead of a stream.
    virtual HRESULT InitNew() = 0;
};
