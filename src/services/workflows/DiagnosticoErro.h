#pragma once

#include <QString>
#include <exception>

// What the workflows write to the developer log about an error they caught.
namespace DiagnosticoErro {

// The error's text form: "ClassName: mensagem" for the program's own
// exceptions (their what()), the library's text for any other.
QString texto(const std::exception& e);
// The error's dynamic type, demangled.
QString nomeDoTipo(const std::exception& e);
// The trace of the place that caught the error (C++ exceptions carry none of
// where they were thrown).
QString pilha();

} // namespace DiagnosticoErro
