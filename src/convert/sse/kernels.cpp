#include "convert/sse/kernels.h"

#include "convert/sse/export_tables.h"

#include <utility>

namespace zentra::convert {
namespace {

// packed_layout and row_walk begin with the formats and the geometries of the tables.
template <size_t... Entry>
constexpr std::array<export_kernel_table, 2> tabulate(std::index_sequence<Entry...>) {
    return {{{mmx_export<packed_layout(Entry / 3), row_walk(Entry % 3)>...},
             {sse_export<packed_layout(Entry / 3), row_walk(Entry % 3)>...}}};
}

constexpr auto tables = tabulate(std::make_index_sequence<export_kernel_table{}.size()>());

} // namespace

constexpr export_kernel_table export_kernels_mmx = tables[0];
constexpr export_kernel_table export_kernels_sse = tables[1];

} // namespace zentra::convert
