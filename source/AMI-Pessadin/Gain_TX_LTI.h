// Transmit gain model for the impulse-response flow of AMI_Init: a unity gain.
#ifndef PESSADIN_GAIN_TX_LTI_H
#define PESSADIN_GAIN_TX_LTI_H

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"
#include "Quarvelin/Models/Gain.h"

#define GAIN_TX_CLASS Gain_TX_LTI
#include "Gain_TX_Model.inc"

#endif
