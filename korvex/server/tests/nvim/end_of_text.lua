-- Neovim's own ranges for a file without a final line break: Neovim counts
-- a line break after every line, so appending a line replaces the break
-- after the last one, a range that ends at the start of the line after the
-- last. The server must take that as the end of its text and keep the
-- same text as the editor, as the symbols it finds show.
-- Run: LUMENAR_INSIGHT_HOST=... nvim --headless -u NONE -c "luafile end_of_text.lua"
local host = os.getenv("LUMENAR_INSIGHT_HOST")
local dir = vim.fn.tempname()
vim.fn.mkdir(dir, "p")

local function fail(message)
  io.stderr:write("FAIL: " .. message .. "\n")
  vim.fn.delete(dir, "rf")
  vim.cmd("cquit 1")
end

local function write(name, text)
  local f = io.open(dir .. "/" .. name, "wb")
  f:write(text)
  f:close()
end
write("Ends.dproj", '<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">\n'
  .. "  <PropertyGroup>\n    <MainSource>Ends.dpr</MainSource>\n  </PropertyGroup>\n</Project>\n")
write("Ends.dpr", "program Ends;\n\nuses\n  Decls in 'Decls.pas';\n\nbegin\nend.\n")
write("Decls.pas", "unit Decls;\n\ninterface\n\nvar\n{$I Decls.inc}\n\nimplementation\n\nend.\n")
-- No line break after the last line.
write("Decls.inc", "  Alpha: Integer;\n  Beta: Integer;")

local state = {}
local id = vim.lsp.start_client({
  name = "lumenar-ends",
  cmd = { host, "--incremental" },
  root_dir = dir,
  flags = { debounce_text_changes = 0 },
  on_init = function(_, result)
    state.result = result
  end,
  on_exit = function(code)
    state.code = code
  end,
})
if not id or not vim.wait(20000, function() return state.result ~= nil end, 10) then
  fail("no initialize result")
end
local client = vim.lsp.get_client_by_id(id)

local function ask(method, params)
  local answer, err = client.request_sync(method, params, 60000, 0)
  if not answer then
    fail(method .. ": " .. tostring(err))
  end
  if answer.err then
    fail(method .. ": " .. vim.inspect(answer.err))
  end
  return answer.result
end

ask("tarnwell/workspace/load", { uris = { vim.uri_from_fname(dir .. "/Ends.dproj") } })
vim.cmd("edit " .. dir .. "/Decls.inc")
local buf = vim.api.nvim_get_current_buf()
if vim.bo[buf].eol then
  fail("the buffer should have no final line break")
end
vim.lsp.buf_attach_client(buf, id)

local function names(query)
  local found = {}
  for _, s in ipairs(ask("workspace/symbol", { query = query }) or {}) do
    found[#found + 1] = s.name
  end
  table.sort(found)
  return table.concat(found, ",")
end
if names("Beta") ~= "Beta" then
  fail("before the edits: " .. names("Beta"))
end

-- Appended: Neovim sends the range from the end of "  Beta: Integer;" to
-- the start of line 2, which the text does not have.
vim.api.nvim_buf_set_lines(buf, -1, -1, false, { "  Gamma: Integer;" })
if names("Gamma") ~= "Gamma" then
  fail("after appending a line: '" .. names("Gamma") .. "'")
end
-- A second line, then the new last line taken away again: each range is
-- placed in the text the one before left.
vim.api.nvim_buf_set_lines(buf, -1, -1, false, { "  Delta: Integer;" })
vim.api.nvim_buf_set_lines(buf, 2, 3, false, {})
vim.api.nvim_buf_set_lines(buf, 0, 1, false, { "  Epsilon: Integer;" })
for query, expected in pairs({ Alpha = "", Beta = "Beta", Gamma = "", Delta = "Delta", Epsilon = "Epsilon" }) do
  if names(query) ~= expected then
    fail("after four edits, " .. query .. ": '" .. names(query) .. "'")
  end
end

vim.lsp.stop_client(id)
if not vim.wait(20000, function() return state.code ~= nil end, 10) then
  fail("the server did not exit")
end
vim.fn.delete(dir, "rf")
if state.code ~= 0 then
  fail("exit status " .. tostring(state.code))
end
io.stderr:write("ok\n")
vim.cmd("qall!")
