// GENERATED FILE - do not edit; regenerate with tools/ibscbs-table/gerar_tabela.py.
//
// IBS/CBS classification by service-list item and NBS code (cIndOp, cClassTrib).
// Official source: Anexo VIII of the national NFS-e, "Correlação Item LC 116 x NBS x
// cIndOp x cClassTrib (IBS/CBS)", version 1.01.00
//   workbook AnexoVIII-CorrelacaoItemNBSIndOpCClassTrib_IBSCBS_V1.01.00.xlsx
//   https://www.gov.br/nfse/pt-br/biblioteca/documentacao-tecnica/rtc/anexoviii-correlacaoitemnbsindopcclasstrib_ibscbs_v1-01-00.xlsx
//   sha256 a21be0e86b7ae2c0c1cfec4ef0d398b96520345790b50f79e4c5b7d1dfe32fb3
// Extract: anexo_viii_v1.01.00_item_nbs_first.csv
//   sha256 a0c1cc23faefe9815fc289db0ea09c298da2830c47c1e7dd7737f7a238bc5fbd
//   one row per (item, NBS), the first pair the sheet lists for it; 980 keys.

#pragma once

#include <cstddef>

namespace TabelaIbsCbsDados {

struct Linha
{
    const char* chave; // "01.01|115021000": item, "|", 9-digit NBS
    const char* valor; // "100301|000001": cIndOp, "|", cClassTrib
};

extern const Linha kLinhas[];
extern const std::size_t kQuantidade;
// Version of the official table and a one-line description of its source.
extern const char kVersao[];
extern const char kFonte[];

} // namespace TabelaIbsCbsDados
