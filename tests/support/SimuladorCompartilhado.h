#pragma once

// The local simulator of the national API (tools/sefin-sim) as a child
// process for a whole test program: it makes its own server certificates,
// trusts the authority of the test A1 for the company's connection, and the
// program's transport is pointed at it through the environment (restricted
// production only, so a test company works in environment 2).
//
//     static void SetUpTestSuite() { ASSERT_TRUE(SimuladorCompartilhado::iniciar()); }
//     static void TearDownTestSuite() { SimuladorCompartilhado::parar(); }

#include <QString>

namespace SimuladorCompartilhado {

// Starts the simulator once and sets FISCORA_SEFIN_URL_HOMOLOGACAO and
// FISCORA_SEFIN_CA; false (with the reason on stderr) when it cannot.
bool iniciar();
// Stops it and puts the variables back as the test run set them.
void parar();
// The simulator's control address (notes it issued, scenarios, reset).
QString controle();

} // namespace SimuladorCompartilhado
