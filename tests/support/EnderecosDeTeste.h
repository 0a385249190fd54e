#pragma once

// The test run starts with every remote address pointed at the loopback
// (scripts/test-session). A test that points one elsewhere puts back that
// start value afterwards instead of unsetting it: an unset address would send
// the next request of the same process to the real service.
namespace EnderecosDeTeste {
void restaurar(const char* variavel);
// The four addresses the program knows.
void restaurarTodos();
} // namespace EnderecosDeTeste
