/*
 * Walks the catalogue with one loop over manufacturers and one over their devices, turning each
 * entry's numeric codes into labels as the row is written.
 */
#include "catalogue/device_list.h"

namespace kordex::catalogue {

void list_devices(const DeviceCatalogue& catalogue, std::ostream& out) {
  // The column names must stay in step with the fields streamed below.
  out << "mfr\tmanufacturer\ttype\tdevice\tsize_bytes\tnominal_vpp\tclass\tclass_name\tsize_class\t"
         "algorithm\talgorithm_name\n";
  for (int m = 0; m < catalogue.manufacturer_count(); ++m) {
    for (int d = 0; d < catalogue.device_count(m); ++d) {
      const DeviceEntry& e = catalogue.device(m, d);
      out << m << '\t' << catalogue.manufacturer_name(m) << '\t' << d << '\t' << e.name << '\t' << e.size
          << '\t' << vpp_label(e.nominal_vpp) << '\t' << e.device_class << '\t' << class_name(e.device_class)
          << '\t' << e.size_class << '\t' << e.algorithm << '\t' << algorithm_name(e.algorithm) << '\n';
    }
  }
}

}  // namespace kordex::catalogue
