#pragma once

// The desktop halves of the platform services, installed by the launcher one
// by one. Each raises std::exception when its platform part is missing.
namespace PluginsDesktop {
void registrarSeletorArquivos();
void registrarCofreSegredos();
void registrarCompartilhamento();
void registrarAbridorUrl();
} // namespace PluginsDesktop
