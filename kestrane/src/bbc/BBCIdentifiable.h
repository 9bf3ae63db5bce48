#pragma once

#include "kestrane/src/bbc/BBCChannelizationID.h"

#include <string>

class BBCManager;

// What bands, channels, plans and groups share: an id, a name and the catalogue that holds them
// (through which they look up each other and the session's analysis instance).
class BBCIdentifiable {
public:
    BBCIdentifiable() = default;
    BBCIdentifiable(const BBCIdentifiable&) = default;
    BBCIdentifiable& operator=(const BBCIdentifiable&) = default;
    virtual ~BBCIdentifiable() = default;

    const BBCChannelizationID& GetID() const { return id_; }
    const std::wstring& GetName() const { return name_; }

    // Null for an object that no catalogue holds.
    const BBCManager* GetCatalogue() const { return catalogue_; }
    void SetCatalogue(const BBCManager* catalogue) { catalogue_ = catalogue; }

protected:
    BBCChannelizationID id_;               // the object's identity
    std::wstring name_;                    // display name
    const BBCManager* catalogue_ = nullptr; // the catalogue that holds it, not owned
};
