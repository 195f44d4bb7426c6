#include "rotation/rotation.h"

namespace zelto {

// Placeholder bodies; the rotation is built next.
void Rotation::cmdRun1_Click() {}
void Rotation::cmdStop1_Click() {}
void Rotation::cmdForce1_Click() {}
void Rotation::Timer1_Timer() {}
std::string Rotation::NextFile() { return {}; }
std::string Rotation::CheckPosition() { return {}; }
std::string Rotation::CheckStartupDue() { return {}; }

}  // namespace zelto
