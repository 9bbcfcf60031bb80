function T = qx_columns(s)
% A struct of columns as a table where tables exist, else as it is.
  if exist('struct2table') ~= 0
    T = struct2table(s);
  else
    T = s;
  end
end
