// The seam of KSEAM.COM, which is Kestrel with this file added: it answers one MS-DOS
// call the way a failing machine would, as the environment variable KESTREL_SEAM says,
// so that the errors DOSBox never gives can be met. Numbers are hexadecimal:
//   FF,E,CODE,EXTENDED   function FFh fails with CODE; function 59h then gives EXTENDED
//   FF,C,CODE,AH,ATTR[,EXTENDED]
//                        function FFh meets a critical error: a software INT 24h with
//                        CODE in DI, AH as given and a device header of attribute ATTR,
//                        then fails with 53h (fail on INT 24h) as MS-DOS does after Fail;
//                        function 59h gives EXTENDED (53h when not given)
//   FF,S                 function FFh writes nothing, without an error (a full disk)
//   FF,Z or FF,U         the processor meets a divide error or an invalid opcode instead
// Only the first call of the function is answered, and on function 40h only a call on a
// file's handle, not on standard output or standard error.
#include <string>
#include <vector>

#include "dos.h"
#include "host.h"

namespace {

std::vector<unsigned> seam;
char mode = 0;
bool used = false;
unsigned extended = 0;
std::uint16_t device_header[3];

unsigned hexadecimal(const std::string& text)
{
    unsigned value = 0;
    for (char c : text)
        value = value * 16 + (c >= 'A' ? c - 'A' + 10 : c - '0');
    return value;
}

bool answer(Registers& r)
{
    unsigned function = r.ax >> 8;
    if (function == 0x59 && used && mode != 'S') {
        r.ax = static_cast<std::uint16_t>(extended);
        r.flags = 0;
        return true;
    }
    if (used || seam.empty() || function != seam[0] || (function == 0x40 && r.bx <= 2))
        return false;
    used = true;
    if (mode == 'Z')
        asm volatile("xorw %%cx, %%cx\n\tdivw %%cx" : : : "ax", "cx", "dx");
    if (mode == 'U')
        asm volatile("ud2");
    if (mode == 'S') {
        r.ax = 0;
        r.flags = 0;
        return true;
    }
    if (mode == 'C') {
        device_header[2] = static_cast<std::uint16_t>(seam[3]);
        Registers critical = program_registers();
        critical.ax = static_cast<std::uint16_t>(seam[2] << 8 | 2);
        critical.di = static_cast<std::uint16_t>(seam[1]);
        critical.bp = data_segment();
        critical.si = offset_of(device_header);
        interrupt_call(0x24, &critical);
        if ((critical.ax & 0xFF) != 3)
            dos_exit(250);  // the handler must answer Fail
        extended = seam.size() > 4 ? seam[4] : 0x53;
        r.ax = 0x53;
    } else {
        extended = seam.size() > 2 ? seam[2] : 0;
        r.ax = static_cast<std::uint16_t>(seam[1]);
    }
    r.flags = carry_flag;
    return true;
}

// Reads KESTREL_SEAM before main runs.
struct Seam {
    Seam()
    {
        Text value;
        if (host_environment_value("KESTREL_SEAM", value)) {
            std::string rest = value + ",";
            for (std::size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1)) {
                std::string field = rest.substr(0, comma);
                if (field.size() == 1 && std::string("ECSZU").find(field) != std::string::npos)
                    mode = field[0];
                else
                    seam.push_back(hexadecimal(field));
            }
            dos_call_hook = answer;
        }
    }
} seam_from_environment;

}  // namespace
