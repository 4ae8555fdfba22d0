// Transmit gain model for the waveform flow of AMI_GetWave: a unity gain.
#ifndef PESSADIN_GAIN_TX_NLTV_H
#define PESSADIN_GAIN_TX_NLTV_H

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"
#include "Quarvelin/Models/Gain.h"

#define GAIN_TX_CLASS Gain_TX_NLTV
#include "Gain_TX_Model.inc"

#endif
