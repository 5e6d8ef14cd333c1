"""Control of the stand-in platform: see standins/README.md."""
