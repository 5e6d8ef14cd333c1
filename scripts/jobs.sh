# Sourced: job_slots <MiB per job> prints how many jobs this machine can run at
# once: its usable cores (nproc honours the affinity mask; a cgroup CPU quota
# lowers them further) capped by the available memory.
job_slots() {
  local per_job_mib=$1 cores quota period limit mem_kib by_mem
  cores=$(nproc)
  if read -r quota period 2>/dev/null </sys/fs/cgroup/cpu.max && [ "$quota" != max ]; then
    quota=$(((quota + period - 1) / period))
    ((quota < cores)) && cores=$quota
  fi
  mem_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  if read -r limit 2>/dev/null </sys/fs/cgroup/memory.max && [ "$limit" != max ]; then
    ((limit / 1024 < mem_kib)) && mem_kib=$((limit / 1024))
  fi
  by_mem=$((mem_kib / 1024 / per_job_mib))
  ((by_mem < cores)) && cores=$by_mem
  echo $((cores < 1 ? 1 : cores))
}
