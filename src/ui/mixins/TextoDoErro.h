#pragma once

#include <QString>
#include <exception>

// What a screen shows for a failure: the message of the program's own
// exceptions, the text form ("ClassName: mensagem") of the others.
QString textoDoErro(std::exception_ptr erro);
