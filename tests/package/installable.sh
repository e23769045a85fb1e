# Sourced by the tests that install the package: they end as skipped (status
# 77) unless run as root on a system without vesk installed.
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package takes root"
    exit 77
fi
if dpkg-query -W -f='${Status}\n' vesk 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: vesk is installed already; remove it first"
    exit 77
fi
