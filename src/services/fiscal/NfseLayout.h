#pragma once

#include <QStringView>

// Constants of the national NFS-e layout shared by the documents we write.
namespace NfseLayout {

// Default namespace of DPS and pedRegEvento.
inline constexpr QStringView kNamespace = u"http://www.sped.fazenda.gov.br/nfse";
// verAplic: the version of the issuing application as the API records it.
inline constexpr QStringView kVersaoAplicativo = u"1.0.0";

} // namespace NfseLayout
