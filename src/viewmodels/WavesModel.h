#pragma once
// The model of the dashboard's second animation area: only the engine it would read from.
#include "vpn/Zevu.h"

namespace morvex {

struct WavesModel {
    Zevu zevu;
};

}  // namespace morvex
