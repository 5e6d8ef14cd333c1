import os

# The runtime stand-in's own tests drive the wrapper and runtime libraries
# directly (domains, callbacks, resets), which would disturb a zelmio.diagram
# loaded in the same process; they run in a child interpreter of their own.
ISOLATED = os.environ.get("ZELMIO_STANDIN_ISOLATED") == "1"
collect_ignore = [] if ISOLATED else ["test_runtime_standin.py"]
